# Packs the sample game's content with qel-pack at build time, for each platform:
#   ${CMAKE_BINARY_DIR}/samples/packaged/<platform>/Bundles/...          the app package's set, 1.0.0
#   ${CMAKE_BINARY_DIR}/samples/server/<game>/<platform>/version.json    the content server's, 1.0.1
#   ${CMAKE_BINARY_DIR}/samples/server/<game>/<platform>/<version>/Bundles/...
# The server's 1.0.1 set is the same content with the files of update-1.0.1/
# laid over it (one changed Lua module), so a first run hot-updates one bundle.
if(NOT TARGET qel-pack)
  return()
endif()

set(sample_layout ${CMAKE_CURRENT_SOURCE_DIR}/layout.json)
set(sample_content_dir ${CMAKE_CURRENT_SOURCE_DIR}/content)
set(sample_update_dir ${CMAKE_CURRENT_SOURCE_DIR}/update-1.0.1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sample_layout})
file(READ ${sample_layout} sample_layout_json)
string(JSON sample_game GET ${sample_layout_json} game)
file(GLOB_RECURSE sample_content CONFIGURE_DEPENDS ${sample_content_dir}/*)
file(GLOB_RECURSE sample_update CONFIGURE_DEPENDS ${sample_update_dir}/*)

set(sample_out ${CMAKE_BINARY_DIR}/samples)
string(JSON sample_layout_101 SET ${sample_layout_json} version "\"1.0.1\"")
file(WRITE ${sample_out}/layout-1.0.1.json ${sample_layout_101})
set(sample_content_101 ${sample_out}/content-1.0.1)

add_custom_command(
  OUTPUT ${sample_content_101}/.stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${sample_content_101}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${sample_content_dir} ${sample_content_101}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${sample_update_dir} ${sample_content_101}
  COMMAND ${CMAKE_COMMAND} -E touch ${sample_content_101}/.stamp
  DEPENDS ${sample_content} ${sample_update}
  COMMENT "Laying the 1.0.1 update over the sample content"
  VERBATIM)

set(sample_outputs)
foreach(platform Android iOS)
  set(packaged_version ${sample_out}/packaged/${platform}/Bundles/version.json)
  set(server_100 ${sample_out}/server-1.0.0/${sample_game}/${platform}/version.json)
  set(server_version ${sample_out}/server/${sample_game}/${platform}/version.json)
  add_custom_command(
    OUTPUT ${packaged_version} ${server_100}
    COMMAND qel-pack --content ${sample_content_dir} --layout ${sample_layout} --platform ${platform}
            --packaged ${sample_out}/packaged/${platform} --server ${sample_out}/server-1.0.0
    DEPENDS qel-pack ${sample_layout} ${sample_content}
    COMMENT "Packing the sample content 1.0.0 for ${platform}"
    VERBATIM)
  # The server keeps the 1.0.0 set beside 1.0.1, as a real content server would.
  add_custom_command(
    OUTPUT ${server_version}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${sample_out}/server-1.0.0/${sample_game}/${platform}
            ${sample_out}/server/${sample_game}/${platform}
    COMMAND qel-pack --content ${sample_content_101} --layout ${sample_out}/layout-1.0.1.json --platform ${platform}
            --packaged ${sample_out}/scratch-1.0.1/${platform} --server ${sample_out}/server
    DEPENDS qel-pack ${server_100} ${sample_content_101}/.stamp ${sample_out}/layout-1.0.1.json
    COMMENT "Packing the sample content 1.0.1 for ${platform}"
    VERBATIM)
  list(APPEND sample_outputs ${packaged_version} ${server_version})
endforeach()
add_custom_target(sample_content ALL DEPENDS ${sample_outputs})
