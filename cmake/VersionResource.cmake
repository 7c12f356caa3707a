# The Windows program's version resource: the product's name, description
# and version, and the licence's own copyright line, which Windows shows in
# the file's properties.
function(elementi_add_version_resource target)
    enable_language(RC)
    file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE ELEMENTI_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
    configure_file(${PROJECT_SOURCE_DIR}/src/win/elementi.rc.in elementi.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/elementi.rc)
endfunction()
