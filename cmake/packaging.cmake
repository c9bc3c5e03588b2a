# What is handed out: the install rules, the packages CPack makes from them,
# and the test that checks both.
#
# cmake --install puts the two programs in bin/ and the README and the guide,
# with its pictures and pages, in share/doc/recursion_demo/ below any prefix.
# The guide keeps its docs/ folder there, so that the README's links to it
# still lead somewhere. The programs read no files, so they run from wherever
# they are installed. Tests, benchmarks and probes have no install rules.
#
# On Linux the recursion studio comes too: its launcher, bin/recursion_studio,
# and in share/recursion_demo/ the files it runs from, laid out as in the
# source (studio/, the recorder's recording/, events/ and step_page/, the
# build options of cmake/recorded_build_options.txt and the examples'
# sources), so that it finds them beside itself. The launcher finds them at
# ../share/recursion_demo from wherever bin/ is. Its systemd unit goes in
# lib/systemd/system/ (/usr/lib/systemd/system/ from the .deb, where it names
# /usr/bin/recursion_studio); the rest of studio/service/, the container
# image's recipe, is used from the source and not installed.

install(TARGETS recursion_demo recursion_explore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
    set(studio_share share/recursion_demo)
    install(PROGRAMS studio/recursion_studio.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME recursion_studio)
    install(DIRECTORY studio recording events step_page DESTINATION ${studio_share}
        PATTERN __pycache__ EXCLUDE PATTERN *.pyc EXCLUDE PATTERN CMakeLists.txt EXCLUDE
        PATTERN recursion_studio.sh EXCLUDE PATTERN service EXCLUDE)
    install(FILES studio/service/recursion-studio.service DESTINATION lib/systemd/system)
    install(FILES cmake/recorded_build_options.txt DESTINATION ${studio_share}/cmake)
    # Matched at install time: a glob here would have every build check
    # the folder again, and never have "no work to do".
    install(DIRECTORY examples DESTINATION ${studio_share} FILES_MATCHING PATTERN *.cpp
        PATTERN *.c)
endif()

if(WIN32)
    # Windows readers get the text files with CR LF line ends, which every
    # Windows editor shows as lines. Pictures and pages go unchanged.
    set(crlf_dir ${CMAKE_BINARY_DIR}/crlf)
    function(install_with_crlf source destination)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
        file(READ ${source} text)
        string(REPLACE "\r\n" "\n" text "${text}")
        string(REPLACE "\n" "\r\n" text "${text}")
        file(WRITE ${crlf_dir}/${relative} "${text}")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
            ${source})
        install(FILES ${crlf_dir}/${relative} DESTINATION ${destination})
    endfunction()

    install_with_crlf(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR})
    install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN *.md EXCLUDE)
    file(GLOB_RECURSE guide_texts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
    foreach(text IN LISTS guide_texts)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${text})
        get_filename_component(folder ${relative} DIRECTORY)
        install_with_crlf(${text} ${CMAKE_INSTALL_DOCDIR}/${folder})
    endforeach()
else()
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The packages: a .tar.gz and a .deb on Linux, a .zip for Windows. Each holds
# the installed tree: bin/, share/ and lib/systemd/system/ (below /usr in the
# .deb, below one top folder named after the package in the archives).
set(RECURSION_DEMO_PACKAGE_MAINTAINER "recursion_demo maintainers <recursion-demo@example.org>"
    CACHE STRING "The maintainer named in the packages, as \"Name <address>\"")

set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_CONTACT ${RECURSION_DEMO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programs that show recursion at work")
set(CPACK_PACKAGE_DESCRIPTION
    "recursion_demo runs recursive routines on a built-in text and array and
prints five lines: the text forwards and backwards, one character per call,
a Fibonacci number, the text's length and a binary search.
recursion_explore runs any of the routines on input from its command line.
The README and an illustrated guide to the recursion come with them.
recursion_studio is a local web server in which a learner types a C++
program in the browser and steps through its calls, each run recorded in
a sandbox.")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR TGZ DEB)
endif()

# Debian allows no underscore in a package name.
set(CPACK_DEBIAN_PACKAGE_NAME recursion-demo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
# The programs' libraries are worked out by dpkg-shlibdeps, and added to
# what the studio runs: the compiler, gdb, Graphviz, Python with aiohttp and
# libseccomp, bubblewrap, CodeMirror for its editor, and util-linux's prlimit
# and setpriv.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "g++, gdb, graphviz, python3, python3-aiohttp, python3-seccomp,\
 bubblewrap, libjs-codemirror, util-linux")

include(CPack)

# The install and the packages are checked by a test that takes a while (it
# makes every package again in a temporary folder), so only the package
# presets register it.
option(RECURSION_DEMO_TEST_PACKAGES
    "Test the install and the packages: install, make the packages, run what they hold" OFF)
if(BUILD_TESTING AND RECURSION_DEMO_TEST_PACKAGES)
    # Every program built in tests/ and bench/: none of them may be installed.
    set(not_installed)
    foreach(folder tests bench)
        get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "EXECUTABLE")
                list(APPEND not_installed $<TARGET_FILE_NAME:${target}>)
            endif()
        endforeach()
    endforeach()
    string(JOIN " " not_installed ${not_installed})

    if(WIN32)
        set(platform windows)
    else()
        set(platform linux)
    endif()
    add_test(NAME install_and_packages
        COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/install_and_packages_test.sh
            --build ${CMAKE_BINARY_DIR}
            --version ${PROJECT_VERSION}
            --platform ${platform}
            --cmake ${CMAKE_COMMAND}
            --cpack ${CMAKE_CPACK_COMMAND}
            --not-installed "${not_installed}"
            --run-with ${CMAKE_CROSSCOMPILING_EMULATOR})
    set_tests_properties(install_and_packages PROPERTIES TIMEOUT 600 ${wine_server_fixture})
    if(NOT WIN32)
        # The studio's container image, built with podman from Debian's
        # packages (what the .deb depends on) and the build's install, and
        # started: it fetches the packages once into the build folder.
        # Skipped (77) where podman cannot run a container.
        add_test(NAME studio_image
            COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tests/studio/image_test.py
                --build ${CMAKE_BINARY_DIR} --cmake ${CMAKE_COMMAND}
                --packages ${CPACK_DEBIAN_PACKAGE_DEPENDS})
        set_tests_properties(studio_image PROPERTIES TIMEOUT 900 LABELS image RUN_SERIAL ON
            SKIP_RETURN_CODE 77)
    endif()
endif()
