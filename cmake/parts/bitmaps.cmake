# The sample pictures are drawn by code at build time (make_images) and go
# into ui.ypp.
include(${CMAKE_SOURCE_DIR}/cmake/packs.cmake)

set(CINDRATH_IMAGE_STAGE ${CMAKE_BINARY_DIR}/image_stage)
set(cindrath_image_names
  demo-loading.tga cursor.tga glograd.tga gray16x16.tga metal_detailmap01.tga
  ground_detailmap01.tga ice_ice01.tga blastmark02.tga
  mars_background.tga bar_left.tga bar_right.tga button.tga button_selected.tga
  main_title.tga popup_top.tga popup_buttons.tga popup_button_select.tga
  password_box.tga indicator.tga indicator_selected.tga demo-gameover.tga
  demo-upsell1.tga demo-upsell2.tga demo-upsell3.tga Rck_Default.tga
  smoke01.tga spark01.tga fire01.tga drop01.tga fireball.ybm glowball.tga big_glassblast_A.tga
  corona01.tga beam01.tga bolt01.tga glasshard_A.tga clock_seconds.tga clock_minutes.tga
  clock_hours.tga somenewblood_A.tga bloodsmear05_A.tga bloodsmear03_A.tga bloodsmear07_A.tga
  titlebar.tga button_more.tga server_options_panel.tga advanced_server_panel.tga
  cyclebutton_l.tga cyclebutton_r.tga cyclebutton_u.tga cyclebutton_u_on.tga
  cyclebutton_d.tga cyclebutton_d_on.tga slider_bar_vert.tga slider_bar_vert_on.tga
  checkbox_selected.tga checkbox_checked.tga lit_button_selected.tga
  lit_button_small_selected.tga server_list_panel.tga player_config_panel.tga sort_arrow.tga
  RedJack.ybm bloodsplat.ybm)
# The HUD's pictures: the gauges by tenths, the weapon panel, the damage
# indicators, the reticle and the radio portraits.
foreach(tenth RANGE 0 100 10)
  list(APPEND cindrath_image_names health${tenth}_0.tga enviro${tenth}_0.tga)
endforeach()
list(APPEND cindrath_image_names
  ammo_bar_0.tga ammo_bar_power_0.tga noclip_ammo_bar_0.tga ammo_signal_green_0.tga
  ammo_signal_red_0.tga damage_indicator.tga damage_indicator_v.tga vdamage_indicator.tga
  vdamage_indicator_v.tga body_indicator.tga health_jeep.tga health_driller.tga
  health_vehicleframe.tga reticle_0.tga persona_tallis.tga persona_orin.tga)
# The options' panels, the bomb-defuse puzzle, the netgame's HUD, the weapon
# icons and what the first-person view and the world's small effects draw.
list(APPEND cindrath_image_names
  gamesettings_panel.tga performance_panel.tga audio_panel.tga controls_panel.tga
  slider_bar.tga slider_bar_on.tga arrow_up_long.tga arrow_up_long_on.tga arrow_down_long.tga
  arrow_down_long_on.tga
  BOMBBACKGROUND.tga bomb_defuse_red_glow.tga bomb_defuse_green_glow.tga bomb_defuse_door.tga
  bomb_defuse_digit_colon.tga bomb_defuse_digit_period.tga updull.tga upbright.tga downdull.tga
  downbright.tga leftdull.tga leftbright.tga rightdull.tga rightbright.tga bomb_up.tga
  bomb_down.tga bomb_left.tga bomb_right.tga
  hud_flag_red.tga hud_flag_blue.tga hud_miniflag_red.tga hud_miniflag_blue.tga
  hud_miniflag_hilight.tga hud_microflag_red.tga hud_microflag_blue.tga score_zqlogo.tga
  hud_pow_damage.tga hud_pow_invuln.tga hud_pow_nano.tga
  icon_handgun.tga icon_shotgun.tga icon_drill.tga icon_rifle.tga icon_launcher.tga
  icon_sniper.tga icon_shield.tga
  ass2_scope_circle.tga scope_zoom_corner256_red.tga 128BlackCircle.tga ass2_scope_numbers.tga
  interlace64x64.tga RiotShieldHit.tga fusion_rocket_armed.tga fusion_rocket_safe.tga
  railrifle1TrailAlpha.tga railrifleGlowAlpha.tga smokedark.tga shadow01.tga bubble01_A.tga
  glow01.tga Light_lilredflare01.tga Light_lilgreenflare01.tga
  scope_numbers.ybm scope_light.ybm assault_digits.ybm boom01.ybm powerup-invuln.ybm
  powerup-damage.ybm)
foreach(digit RANGE 0 9)
  list(APPEND cindrath_image_names bomb_defuse_digit_small_${digit}.tga)
endforeach()
list(TRANSFORM cindrath_image_names PREPEND ${CINDRATH_IMAGE_STAGE}/ OUTPUT_VARIABLE cindrath_images)
cindrath_stage_build(sample_images ${CINDRATH_IMAGE_STAGE} OUTPUT ${cindrath_images}
  COMMAND make_images ${CINDRATH_IMAGE_STAGE} COMMENT "Drawing the sample pictures")
cindrath_pack_add(ui ${cindrath_images} DEPENDS sample_images)
