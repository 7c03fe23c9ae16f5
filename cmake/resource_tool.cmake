# The resource generator runs on the build host. In a native build it is an
# ordinary target; when cross-compiling (the Windows build) it is compiled
# directly with the host's compiler, so it runs natively, not under an emulator.
# GENERATOR_DIR and GENERATOR_SOURCES (all of it but its entry) are also what
# the unit tests and the template's fuzz target build the generator's code from.
set(GENERATOR_DIR ${CMAKE_SOURCE_DIR}/resources/generator)
set(GENERATOR_SOURCES
  ${GENERATOR_DIR}/text_files.cpp
  ${GENERATOR_DIR}/theme_table.cpp
  ${GENERATOR_DIR}/skin_list.cpp
  ${GENERATOR_DIR}/equalizer.cpp
  ${GENERATOR_DIR}/page_builder.cpp)
set(RESGEN_SOURCES ${GENERATOR_DIR}/resgen.cpp ${GENERATOR_SOURCES})
file(GLOB RESGEN_HEADERS ${GENERATOR_DIR}/*.h)

if(CMAKE_CROSSCOMPILING)
  find_program(HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(RESGEN ${CMAKE_BINARY_DIR}/host/resgen)
  add_custom_command(OUTPUT ${RESGEN}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${HOST_CXX} -std=c++17 -O1 -o ${RESGEN} ${RESGEN_SOURCES}
    DEPENDS ${RESGEN_SOURCES} ${RESGEN_HEADERS}
    COMMENT "Building the resource generator for the build host")
  set(RESGEN_DEPENDS ${RESGEN})
else()
  add_executable(resgen ${RESGEN_SOURCES})
  set(RESGEN $<TARGET_FILE:resgen>)
  set(RESGEN_DEPENDS resgen)
endif()

# tambour_block(NAME INPUT OUTPUT): the file's exact bytes as the block NAME.
function(tambour_block name input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${GEN}
    COMMAND ${RESGEN} block ${name} ${input} ${output}
    DEPENDS ${RESGEN_DEPENDS} ${input}
    COMMENT "Embedding ${name}")
endfunction()
