# What an installed application holds, laid out the way a Linux packager lays it out by default:
#   bin/quillmar-desktop                          the application
#   bin/quillmar                                  the agent, when the builder names one
#   lib/quillmar-desktop/THIRD_PARTY_NOTICES.txt  in the resource directory the path plugin resolves
#   share/icons/hicolor/<size>/apps/quillmar-desktop.png, share/applications/Quillmar.desktop,
#   share/man/man1/quillmar-desktop.1
# packaging/make-packages.sh turns an installation of this into the packages.

set(QUILLMAR_AGENT_BINARY "$ENV{QUILLMAR_AGENT_BINARY}" CACHE FILEPATH
  "Agent executable installed beside the application as bin/quillmar (empty: none)")
set(QUILLMAR_PACKAGE_MAINTAINER "Quillmar Labs <packages@quillmar.app>" CACHE STRING
  "Maintainer named in the Debian package")

# The notices are written from what is shipped: the npm packages in the built page, as its build
# listed them beside it, and the Debian packages of what the executable links, loads and compiles
# in. The tray's indicator library is loaded at run time by one of these names (the tray
# facility's list).
find_program(QUILLMAR_NODE node REQUIRED)
get_target_property(quillmar_json_includes nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
find_file(QUILLMAR_JSON_HEADER nlohmann/json.hpp PATHS ${quillmar_json_includes} NO_DEFAULT_PATH
  REQUIRED)
set(quillmar_page_packages "${QUILLMAR_UI_DIST}-packages.json")
if(NOT EXISTS "${quillmar_page_packages}")
  message(FATAL_ERROR "The built page's package list is missing: ${quillmar_page_packages} not "
                      "found.\nRun `npm --prefix ui run build` again (./dev.sh does it for you).")
endif()
file(GLOB_RECURSE quillmar_page_files CONFIGURE_DEPENDS "${QUILLMAR_UI_DIST}/*")
# Written beside the built executable too, which is its resource directory while it runs from the
# build tree, so that a development run opens the same notices.
get_target_property(quillmar_app_dir quillmar-desktop BINARY_DIR)
set(quillmar_notices "${quillmar_app_dir}/THIRD_PARTY_NOTICES.txt")
add_custom_command(
  OUTPUT ${quillmar_notices}
  COMMAND ${QUILLMAR_NODE} ${CMAKE_SOURCE_DIR}/packaging/notices/generate.mjs
          --page-packages ${quillmar_page_packages} --page-dist ${QUILLMAR_UI_DIST}
          --binary $<TARGET_FILE:quillmar-desktop>
          --loaded "libayatana-appindicator3.so.1|libappindicator3.so.1"
          --compiled-in ${QUILLMAR_JSON_HEADER}
          --title "Third-party software in Quillmar ${PROJECT_VERSION}"
          --out ${quillmar_notices}
  DEPENDS quillmar-desktop ${CMAKE_SOURCE_DIR}/packaging/notices/generate.mjs
          ${quillmar_page_packages} ${quillmar_page_files}
  COMMENT "Writing THIRD_PARTY_NOTICES.txt"
  VERBATIM)
add_custom_target(quillmar_third_party_notices ALL DEPENDS ${quillmar_notices})

configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/quillmar-desktop.1
  ${CMAKE_BINARY_DIR}/packaging/quillmar-desktop.1 @ONLY)

install(TARGETS quillmar-desktop RUNTIME DESTINATION bin)
install(FILES ${quillmar_notices} DESTINATION lib/quillmar-desktop)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/Quillmar.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/quillmar-desktop.1 DESTINATION share/man/man1)
foreach(icon "32x32.png=32x32" "128x128.png=128x128" "128x128@2x.png=256x256" "icon.png=512x512")
  string(REPLACE "=" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${file} DESTINATION share/icons/hicolor/${size}/apps
    RENAME quillmar-desktop.png)
endforeach()

# The agent named at install time (QUILLMAR_AGENT_BINARY in the environment) wins over the one
# named when the build was configured, so one build can be packaged with or without it.
install(CODE "
  set(agent \"\$ENV{QUILLMAR_AGENT_BINARY}\")
  if(agent STREQUAL \"\")
    set(agent \"${QUILLMAR_AGENT_BINARY}\")
  endif()
  if(NOT agent STREQUAL \"\")
    if(NOT EXISTS \"\${agent}\" OR IS_DIRECTORY \"\${agent}\")
      message(FATAL_ERROR \"QUILLMAR_AGENT_BINARY names no file: \${agent}\")
    endif()
    file(INSTALL \"\${agent}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/bin\" TYPE PROGRAM
      RENAME quillmar)
  endif()
")
