# Assembles the runnable root: the executable beside the packs and loose
# files made from data/.
set(CINDRATH_GAME_ROOT "${CMAKE_BINARY_DIR}/game" CACHE PATH "Where the runnable root is assembled")
set(GAME_ROOT ${CINDRATH_GAME_ROOT})
add_custom_target(game_root ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${GAME_ROOT}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:cindrath> ${GAME_ROOT}/cindrath
  DEPENDS cindrath
  COMMENT "Assembling build/game")
