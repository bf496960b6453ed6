# Table schemas -> C++ readers, generated at build time into
# ${CMAKE_BINARY_DIR}/generated/config/ (on the include path as "config/...").
# Included from qel_add_layer: ${name} is the library target, ${dir} "config".
set(_qel_fbs_src ${CMAKE_SOURCE_DIR}/${dir}/schemas)
set(_qel_fbs_out ${CMAKE_BINARY_DIR}/generated/config)
set(_qel_fbs_headers)
foreach(_qel_schema GameConfig LanguageConfig)
  add_custom_command(
    OUTPUT ${_qel_fbs_out}/${_qel_schema}_generated.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_qel_fbs_out}
    # The field names are the content's own, not flatc's preferred snake_case.
    COMMAND ${FLATC} --cpp --no-warnings -o ${_qel_fbs_out} ${_qel_fbs_src}/${_qel_schema}.fbs
    DEPENDS ${_qel_fbs_src}/${_qel_schema}.fbs ${FLATC}
    COMMENT "flatc ${_qel_schema}.fbs"
    VERBATIM)
  list(APPEND _qel_fbs_headers ${_qel_fbs_out}/${_qel_schema}_generated.h)
endforeach()
add_custom_target(${name}_schemas DEPENDS ${_qel_fbs_headers})
add_dependencies(${name} ${name}_schemas)
target_sources(${name} PRIVATE ${_qel_fbs_headers})
