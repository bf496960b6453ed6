# Packs the sample game's content with qel-pack at build time, for each
# platform, in the app package's layout and the content server's layout:
#   ${CMAKE_BINARY_DIR}/samples/packaged/<platform>/Bundles/...
#   ${CMAKE_BINARY_DIR}/samples/server/<game>/<platform>/version.json
#   ${CMAKE_BINARY_DIR}/samples/server/<game>/<platform>/<version>/Bundles/...
# The game identifier and version are the layout file's.
if(NOT TARGET qel-pack)
  return()
endif()

set(sample_layout ${CMAKE_CURRENT_SOURCE_DIR}/layout.json)
set(sample_content_dir ${CMAKE_CURRENT_SOURCE_DIR}/content)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sample_layout})
file(READ ${sample_layout} sample_layout_json)
string(JSON sample_game GET ${sample_layout_json} game)
file(GLOB_RECURSE sample_content CONFIGURE_DEPENDS ${sample_content_dir}/*)

set(sample_out ${CMAKE_BINARY_DIR}/samples)
set(sample_outputs)
foreach(platform Android iOS)
  set(packaged_version ${sample_out}/packaged/${platform}/Bundles/version.json)
  set(server_version ${sample_out}/server/${sample_game}/${platform}/version.json)
  add_custom_command(
    OUTPUT ${packaged_version} ${server_version}
    COMMAND qel-pack --content ${sample_content_dir} --layout ${sample_layout} --platform ${platform}
            --packaged ${sample_out}/packaged/${platform} --server ${sample_out}/server
    DEPENDS qel-pack ${sample_layout} ${sample_content}
    COMMENT "Packing the sample content for ${platform}"
    VERBATIM)
  list(APPEND sample_outputs ${packaged_version} ${server_version})
endforeach()
add_custom_target(sample_content ALL DEPENDS ${sample_outputs})
