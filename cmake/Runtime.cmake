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

# The release archive of this build (build/release/KELM-<version>.tar.gz), ready for
# `kelm-update-publish add`: see README, "Publishing an update".
add_custom_target(kelm_release_archive
  COMMAND ${CMAKE_COMMAND} -E env KELM_UPDATE_PUBLISH=$<TARGET_FILE:kelm-update-publish>
          bash ${CMAKE_SOURCE_DIR}/scripts/make-release-archive.sh ${KELM_RUNTIME_DIR}
          ${CMAKE_BINARY_DIR}/release/KELM-${PROJECT_VERSION}.tar.gz
  DEPENDS KELM kelm_session kelm-update-helper kelm_runtime kelm-update-publish
  COMMENT "Packing the release archive of KELM ${PROJECT_VERSION}"
  VERBATIM)
