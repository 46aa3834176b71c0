# The Windows zip, pizora-<version>-windows.zip: one folder with the programs, the read-me
# for Windows users and the licence (the font table built into the programs is under the GPL
# version 2). Made by the target pizora_zip, which build-windows.sh builds.
set(PIZORA_ZIP_NAME pizora-${PROJECT_VERSION}-windows)
set(PIZORA_ZIP_STAGE ${PROJECT_BINARY_DIR}/zip/${PIZORA_ZIP_NAME})
set(PIZORA_ZIP ${PROJECT_BINARY_DIR}/${PIZORA_ZIP_NAME}.zip)
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
               ${PROJECT_BINARY_DIR}/generated/README-Windows.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/generated/LICENSE.txt COPYONLY)
set(pizora_zip_programs pizora pizora-replay)
if(TARGET pizora-batch)
  list(APPEND pizora_zip_programs pizora-batch)
endif()
if(TARGET pizora-filter)
  list(APPEND pizora_zip_programs pizora-filter)
endif()
set(pizora_zip_copies "")
foreach(program ${pizora_zip_programs})
  list(APPEND pizora_zip_copies COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${program}>
       ${PIZORA_ZIP_STAGE}/)
endforeach()
add_custom_command(
  OUTPUT ${PIZORA_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PIZORA_ZIP_STAGE}
  ${pizora_zip_copies}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/generated/README-Windows.txt
          ${PIZORA_ZIP_STAGE}/README.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/generated/LICENSE.txt ${PIZORA_ZIP_STAGE}/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PIZORA_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_BINARY_DIR}/zip
          ${CMAKE_COMMAND} -E tar cf ${PIZORA_ZIP} --format=zip ${PIZORA_ZIP_NAME}
  DEPENDS ${pizora_zip_programs} ${PROJECT_BINARY_DIR}/generated/README-Windows.txt
  COMMENT "Packing ${PIZORA_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(pizora_zip DEPENDS ${PIZORA_ZIP})
