# The sample fonts are rendered from DejaVu through FreeType at build time
# (make_font) and go into ui.ypp.
find_package(Freetype REQUIRED)
target_link_libraries(make_font PRIVATE Freetype::Freetype)

set(CINDRATH_FONT_SOURCE "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
    CACHE FILEPATH "Outline font the sample fonts are rendered from")
set(CINDRATH_FONT_STAGE ${CMAKE_BINARY_DIR}/font_stage)
# name and pixel size of each sample font
# The first font loaded serves the console, whose rows are 10 pixels apart.
set(cindrath_fonts zqpc-large.yf 9 zqpc-medium.yf 8 zqpc-small.yf 7 bigfont.yf 20
  font-hud_test.yf 10 smallfont.yf 10)
set(cindrath_font_files "")
list(LENGTH cindrath_fonts n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cindrath_fonts ${i} name)
  list(GET cindrath_fonts ${j} size)
  set(out ${CINDRATH_FONT_STAGE}/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CINDRATH_FONT_STAGE}
    COMMAND make_font ${out} ${CINDRATH_FONT_SOURCE} ${size}
    DEPENDS make_font ${CINDRATH_FONT_SOURCE}
    COMMENT "Rendering ${name}"
    VERBATIM)
  list(APPEND cindrath_font_files ${out})
endforeach()
add_custom_target(sample_fonts DEPENDS ${cindrath_font_files})

include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)
cindrath_pack_add(ui ${cindrath_font_files} DEPENDS sample_fonts)
