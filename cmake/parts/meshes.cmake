# The sample meshes and their textures are built by code at build time
# (make_meshes) and go into meshes.ypp.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_MESH_STAGE ${CMAKE_BINARY_DIR}/mesh_stage)
set(cindrath_mesh_names
  crate.y3m barrel.y3m lamp.y3m pillar.y3m clock.y3m monitor.y3m coil.y3m
  pistol.y3m shotgun.y3m rifle.y3m launcher.y3m drill.y3m shield_grip.y3m grenade.y3m shell.y3m clip.y3m
  medkit.y3m armor.y3m ammo_box.y3m riot_shield.y3m
  crate.tga barrel.tga lamp_post.tga lamp_glow.tga pillar.tga weapon.tga medkit.tga armor.tga
  clock_face.tga monitor_case.tga screen.tga coil.tga riotshield1.tga)
list(TRANSFORM cindrath_mesh_names PREPEND ${CINDRATH_MESH_STAGE}/ OUTPUT_VARIABLE cindrath_meshes)
cindrath_stage_build(sample_meshes ${CINDRATH_MESH_STAGE} OUTPUT ${cindrath_meshes}
  COMMAND make_meshes ${CINDRATH_MESH_STAGE} COMMENT "Building the sample meshes")
cindrath_pack_add(meshes ${cindrath_meshes} DEPENDS sample_meshes)
