# Install rules and the Debian package.
#
#   cmake --build build --target installable  what an installation holds,
#       without the tests and benchmarks (scripts/install.sh and
#       scripts/package.sh build it first)
#   cmake --install build [--prefix DIR]     programs in bin/, the system's
#       libraries in lib/velmora/ (reached by a relative run path), the
#       service's systemd unit in lib/systemd/system/, desktop entries for
#       the two consoles with their icons, a sample wall, the README, the
#       docs and the copyright file in share/doc/velmora-videowall/
#   cpack -G DEB  (in build/)                the same as a Debian package
#       whose maintainer scripts register and unregister the service and
#       the console's automation (cmake/package/); the package owns the
#       unit, in /lib/systemd/system where packages ship theirs

set(VW_PACKAGE_NAME velmora-videowall)
set(VW_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${VW_PACKAGE_NAME})

# The programs users run, with the libraries they load.
set(VW_PROGRAMS wallsvc wallconsole palmconsole acctprep comcert rightsedit relay colouranalyser gpiwatch
    panelsim_prog vwdemo wallrun)
set(VW_SHARED_LIBRARIES vplatform vcom vaclui vcore vguard vguard_editor wexa wexa_undo)
install(TARGETS ${VW_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${VW_SHARED_LIBRARIES} LIBRARY DESTINATION ${VW_PRIVATE_LIBDIR})
# Everything the rules below install, built without the tests and benchmarks.
add_custom_target(installable DEPENDS ${VW_PROGRAMS} ${VW_SHARED_LIBRARIES} wallsvc_unit)

# The service's unit: the text "wallsvc Service" writes, for wallsvc where
# this installation puts it and the real machine root.
install(CODE "
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  file(MAKE_DIRECTORY \"\${_dir}\")
  execute_process(COMMAND \"$<TARGET_FILE:wallsvc_unit>\"
                          \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/wallsvc\" /var/lib/velmora \"\${_dir}\"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR \"wallsvc_unit failed: \${_rc}\")
  endif()")

install(FILES cmake/package/wallconsole.desktop cmake/package/palmconsole.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES cmake/package/wallconsole.svg cmake/package/palmconsole.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES README.md cmake/package/copyright DESTINATION ${VW_DOCDIR})
install(FILES service/wallmodel/tests/data/wall_2x2.xml DESTINATION ${VW_DOCDIR}/examples
        RENAME wall-2x2.xml)
install(DIRECTORY docs/ DESTINATION ${VW_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
install(FILES bench/README.md DESTINATION ${VW_DOCDIR} RENAME benchmarks.md)

# The Debian package.
set(CPACK_PACKAGE_NAME ${VW_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Control system for video walls of plasma display panels")
set(CPACK_PACKAGE_DESCRIPTION
    "The wall control service (wallsvc), the desktop console (wallconsole), the handheld console\n(palmconsole), the setup tool (acctprep) and their libraries.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora wall control <wall@velmora.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/cmake/package/postinst ${CMAKE_SOURCE_DIR}/cmake/package/prerm
    ${CMAKE_SOURCE_DIR}/cmake/package/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/unit-in-lib.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package/unit-into-package.cmake)
include(CPack)

# The installation, the package and every program's standard options, tested
# from the full build (scripts/run-tests.sh builds everything first).
if(BUILD_TESTING)
  add_test(NAME install.programs_answer_help_version_and_usage_errors
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-program-options.sh ${CMAKE_BINARY_DIR}/bin ${PROJECT_VERSION})
  add_test(NAME install.runs_from_a_temporary_prefix
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  add_test(NAME install.debian_package_holds_the_system
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-package.sh ${CMAKE_BINARY_DIR})
  add_test(NAME demo.wallrun_ended_by_sigterm_ends_what_it_started
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-wallrun.sh ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME setup.waits_while_another_package_manager_holds_the_lock
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/test-setup-lock.sh)
  set_tests_properties(install.programs_answer_help_version_and_usage_errors demo.wallrun_ended_by_sigterm_ends_what_it_started
    setup.waits_while_another_package_manager_holds_the_lock PROPERTIES TIMEOUT 300)
  set_tests_properties(install.runs_from_a_temporary_prefix install.debian_package_holds_the_system
    PROPERTIES TIMEOUT 900 LABELS install)
endif()
