# Installing and packaging: the program goes to bin/ under the prefix; on
# Linux with its manual page, and the copyright file and changelog where
# Debian keeps them. CPack makes a .deb on Linux and a .zip for Windows.
include(GNUInstallDirs)
install(TARGETS elementi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
    # For a Windows user: a read-me about the program itself, not about
    # building it, and the licence, both with the line ends Notepad shows.
    # The read-me names the folder that the .zip unpacks to, as CPack names
    # the .zip.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(ELEMENTI_PACKAGE_FOLDER elementi-${PROJECT_VERSION}-win64)
    else()
        set(ELEMENTI_PACKAGE_FOLDER elementi-${PROJECT_VERSION}-win32)
    endif()
    set(CPACK_PACKAGE_FILE_NAME ${ELEMENTI_PACKAGE_FOLDER})
    foreach(file doc/README-windows.txt:README.txt LICENSE:LICENSE.txt)
        string(REPLACE ":" ";" names ${file})
        list(GET names 0 source)
        list(GET names 1 target)
        configure_file(${source} ${target} @ONLY NEWLINE_STYLE CRLF)
        install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target} DESTINATION .)
    endforeach()
else()
    # The manual page's footer names the version it describes.
    configure_file(doc/elementi.1 man/elementi.1 @ONLY)
    # Compressed as Debian wants them, without a name or time stamp inside
    # (-n), so that two builds give the same bytes.
    find_program(GZIP gzip REQUIRED)
    set(compressed)
    foreach(file ${CMAKE_CURRENT_BINARY_DIR}/man/elementi.1 ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
        get_filename_component(name ${file} NAME)
        set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
        add_custom_command(OUTPUT ${output}
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${name}
            COMMAND ${GZIP} -9nf ${name}
            DEPENDS ${file}
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
            VERBATIM)
        list(APPEND compressed ${output})
    endforeach()
    add_custom_target(compressed_documents ALL DEPENDS ${compressed})

    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/elementi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CHANGELOG.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME changelog.gz)
    # Only for the .deb: a plain install leaves it out, and CPack installs
    # it on top of everything else.
    install(FILES packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME elementi
        COMPONENT deb EXCLUDE_FROM_ALL)
    # A package ships a changelog whose first entry is its own release.
    set(CPACK_ELEMENTI_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CheckChangelog.cmake)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        ${CMAKE_BINARY_DIR} ${PROJECT_NAME} ALL /
        ${CMAKE_BINARY_DIR} ${PROJECT_NAME} deb /)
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
