# The sample effects and their textures are built by code at build time
# (make_effects) and go into meshes.ypp beside the meshes that play them.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_EFFECT_STAGE ${CMAKE_BINARY_DIR}/effect_stage)
set(cindrath_fx_names
  flame.yfx sparks.yfx explosion.yfx tracer.yfx fx_flame.tga fx_spark.tga fx_flash.tga)
list(TRANSFORM cindrath_fx_names PREPEND ${CINDRATH_EFFECT_STAGE}/ OUTPUT_VARIABLE cindrath_effects)
cindrath_stage_build(sample_effects ${CINDRATH_EFFECT_STAGE} OUTPUT ${cindrath_effects}
  COMMAND make_effects ${CINDRATH_EFFECT_STAGE} COMMENT "Building the sample effects")
cindrath_pack_add(meshes ${cindrath_effects} DEPENDS sample_effects)
