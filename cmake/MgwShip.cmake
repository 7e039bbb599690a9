# mgw_ship_files(TARGET name FILES file...)
# Copies each file into the program directory under its own name (when it
# changed), through one target built with ALL.
function(mgw_ship_files)
  cmake_parse_arguments(S "" "TARGET" "FILES" ${ARGN})
  set(shipped "")
  foreach(file IN LISTS S_FILES)
    get_filename_component(file_name ${file} NAME)
    add_custom_command(
      OUTPUT ${MGW_BIN_DIR}/${file_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${MGW_BIN_DIR}/${file_name}
      DEPENDS ${file}
      COMMENT "Shipping ${file_name}"
      VERBATIM)
    list(APPEND shipped ${MGW_BIN_DIR}/${file_name})
  endforeach()
  add_custom_target(${S_TARGET} ALL DEPENDS ${shipped})
endfunction()
