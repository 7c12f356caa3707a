# Run by CPack before it packages: the changelog that the package ships
# must begin with a dated entry for the version packaged, not with changes
# still to be released.
file(STRINGS ${CPACK_ELEMENTI_CHANGELOG} latest_entry REGEX "^## " LIMIT_COUNT 1)
if(NOT latest_entry MATCHES "^## ${CPACK_PACKAGE_VERSION} \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
    message(FATAL_ERROR
        "CHANGELOG.md begins with \"${latest_entry}\", not with a dated entry for "
        "${CPACK_PACKAGE_VERSION}, such as \"## ${CPACK_PACKAGE_VERSION} (YYYY-MM-DD)\"")
endif()
