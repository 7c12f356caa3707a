# Installing and packaging: the program goes to bin/ under the prefix; on
# Linux with its manual page, and the copyright file and changelog where
# Debian keeps them. CPack makes a .deb on Linux and a .zip for Windows.
include(GNUInstallDirs)
install(TARGETS elementi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
    install(FILES README.md LICENSE DESTINATION .)
else()
    # Compressed as Debian wants them, without a name or time stamp inside
    # (-n), so that two builds give the same bytes.
    find_program(GZIP gzip REQUIRED)
    set(compressed)
    foreach(file doc/elementi.1 CHANGELOG.md)
        get_filename_component(name ${file} NAME)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${name}
            COMMAND ${GZIP} -9nf ${name}
            DEPENDS ${PROJECT_SOURCE_DIR}/${file}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            VERBATIM)
        list(APPEND compressed ${output})
    endforeach()
    add_custom_target(compressed_documents ALL DEPENDS ${compressed})

    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/elementi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CHANGELOG.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)
    install(FILES packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME elementi)
endif()

set(CPACK_PACKAGE_NAME elementi)
set(CPACK_PACKAGE_CONTACT "The elementi developers <elementi@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian shows the description as it stands: lines within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "A console program that asks, in Italian, for the seven integer elements\n"
    "of a table, one prompt line each, reads them from standard input, and\n"
    "waits for a key press before it ends with status 0.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
    set(CPACK_GENERATOR ZIP)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    # Works out the C library version a dynamically linked program needs.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
