# What the Windows build adds beside the zip: the executables' icon and
# version record, and a per-user installer that registers the windowless
# program in Explorer's "Open with" for the media types the server knows and
# for folders.
set(WINDOWS_DIR ${CMAKE_SOURCE_DIR}/desktop/windows)
# The name Explorer shows: in "Open with", the Start menu and "Apps & features".
set(TAMBOUR_DISPLAY_NAME "Tambour Loft Player")

# The icon, made from the project's own drawing at the sizes Windows asks
# for: the small ones as bitmaps, the large ones as PNG (a fraction of the
# bytes; every Windows since Vista reads them).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(TAMBOUR_ICON ${CMAKE_BINARY_DIR}/lumafox-tambourloft.ico)
set(ICON_BITMAP_SIZES 16 24 32 48)
set(ICON_PNG_SIZES 64 128 256)
set(ICON_COMMANDS)
set(ICON_PICTURES)
foreach(size ${ICON_BITMAP_SIZES} ${ICON_PNG_SIZES})
  set(picture ${CMAKE_BINARY_DIR}/icon/${size}.png)
  list(APPEND ICON_COMMANDS COMMAND ${RSVG_CONVERT} -w ${size} -h ${size}
       -o ${picture} ${CMAKE_SOURCE_DIR}/desktop/${PACKAGE_NAME}.svg)
  if(size IN_LIST ICON_PNG_SIZES)
    list(APPEND ICON_PICTURES --raw=${picture})
  else()
    list(APPEND ICON_PICTURES ${picture})
  endif()
endforeach()
add_custom_command(OUTPUT ${TAMBOUR_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icon
  ${ICON_COMMANDS}
  COMMAND ${ICOTOOL} -c -o ${TAMBOUR_ICON} ${ICON_PICTURES}
  DEPENDS ${CMAKE_SOURCE_DIR}/desktop/${PACKAGE_NAME}.svg
  COMMENT "Making the Windows icon")

enable_language(RC)
# Each executable's resources name its own file.
foreach(EXE_NAME ${PACKAGE_NAME} ${PACKAGE_NAME}w)
  set(rc ${CMAKE_BINARY_DIR}/${EXE_NAME}.rc)
  configure_file(${WINDOWS_DIR}/${PACKAGE_NAME}.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TAMBOUR_ICON})
  target_sources(${EXE_NAME} PRIVATE ${rc})
endforeach()

# The extensions to offer the program for: the server's own table of media
# types, read from its source so that the two cannot part (a change there
# configures the build again).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/server/media_file.cpp)
file(STRINGS ${CMAKE_SOURCE_DIR}/server/media_file.cpp MEDIA_TYPE_ROWS REGEX "{\"[a-z0-9]+\", \"(video|audio)/")
string(REGEX MATCHALL "{\"[a-z0-9]+\", \"(video|audio)/" MEDIA_TYPE_PAIRS "${MEDIA_TYPE_ROWS}")
set(MEDIA_EXTENSIONS)
foreach(pair ${MEDIA_TYPE_PAIRS})
  string(REGEX REPLACE "^{\"([a-z0-9]+)\".*" ".\\1" extension "${pair}")
  list(APPEND MEDIA_EXTENSIONS ${extension})
endforeach()
list(LENGTH MEDIA_EXTENSIONS MEDIA_EXTENSION_COUNT)
if(MEDIA_EXTENSION_COUNT LESS 10)
  message(FATAL_ERROR "found only ${MEDIA_EXTENSION_COUNT} media extensions in server/media_file.cpp")
endif()

# The installer: CPack's NSIS generator with a template of our own
# (CPack looks for NSIS.template.in on the module path). Each CPACK_
# variable reaches the template; the TAMBOUR ones are ours.
# CPack finds makensis on the PATH when it makes the installer, so that
# building the executable alone does not need it.
list(APPEND CMAKE_MODULE_PATH ${WINDOWS_DIR})
# Warnings are errors.
set(CPACK_NSIS_EXECUTABLE_PRE_ARGUMENTS -WX)
set(CPACK_NSIS_MUI_ICON ${TAMBOUR_ICON})
set(CPACK_TAMBOUR_DISPLAY_NAME ${TAMBOUR_DISPLAY_NAME})
set(CPACK_TAMBOUR_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
# The extensions reach the installer as a macro in a file of their own (a
# CPACK_ variable cannot carry NSIS's quotes and ${} whole).
set(EACH_EXTENSION "; Made by the build from server/media_file.cpp.\n!macro EACH_MEDIA_EXTENSION MACRO\n")
foreach(extension ${MEDIA_EXTENSIONS})
  string(APPEND EACH_EXTENSION "  !insertmacro \${MACRO} \"${extension}\"\n")
endforeach()
string(APPEND EACH_EXTENSION "!macroend\n")
set(CPACK_TAMBOUR_EXTENSIONS_NSH ${CMAKE_BINARY_DIR}/media_extensions.nsh)
file(CONFIGURE OUTPUT ${CPACK_TAMBOUR_EXTENSIONS_NSH} CONTENT "${EACH_EXTENSION}" @ONLY)
# The installer's file name differs from the zip's: see the per-generator settings.
set(CPACK_PROJECT_CONFIG_FILE ${WINDOWS_DIR}/cpack_per_generator.cmake)
