# Lays out the runtime folder: fonts/, images/, sounds/ beside the KELM executable.
set(KELM_ROBOTO_FONT "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
    CACHE FILEPATH "Roboto-Regular.ttf to ship in the runtime folder")

add_custom_target(kelm_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELM_RUNTIME_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KELM_ROBOTO_FONT} ${KELM_RUNTIME_DIR}/fonts/Roboto-Regular.ttf
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/images ${KELM_RUNTIME_DIR}/images
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets/sounds ${KELM_RUNTIME_DIR}/sounds
  COMMENT "Laying out the runtime folder"
  VERBATIM)
