# quillmar_embed_script(<target> <symbol> <file.js>): makes the script's text available to the
# target's sources as `inline constexpr const char* <symbol>` in "<symbol>.js.h".
include_guard(GLOBAL)
function(quillmar_embed_script target symbol source)
  get_filename_component(source "${source}" ABSOLUTE)
  file(READ "${source}" content)
  set(header "${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.js.h")
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated from ${source}.\n#pragma once\ninline constexpr const char* ${symbol} = R\"js(@content@)js\";\n"
    @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/embedded")
endfunction()
