# Embeds PNG files whole as byte arrays in a generated C++ source.
#
#   quill_embed_png(OUT file.cpp ITEMS NAME=path ...)
# defines `const unsigned char NAME[]` and `const std::size_t NAME_SIZE` for every item. A file
# that is missing is an error: at configure time, and at build time should it go later. Run as
# a script (-P) it writes the source.

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" items "${ITEMS}")
  set(text "// Generated from PNG files at build time; do not edit.\n#include <cstddef>\n")
  foreach(item IN LISTS items)
    string(FIND "${item}" "=" eq)
    string(SUBSTRING "${item}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${item}" ${from} -1 path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Image to embed as ${name} is missing: ${path}")
    endif()
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    if(size EQUAL 0)
      message(FATAL_ERROR "Image to embed as ${name} is empty: ${path}")
    endif()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n" body "${body}")
    string(APPEND text "\nextern const unsigned char ${name}[];\nextern const std::size_t ${name}_SIZE;\n")
    string(APPEND text "const unsigned char ${name}[${size}] = {\n${body}\n};\n")
    string(APPEND text "const std::size_t ${name}_SIZE = ${size};\n")
  endforeach()
  file(WRITE "${OUT}.tmp" "${text}")
  file(RENAME "${OUT}.tmp" "${OUT}")
  return()
endif()

function(quill_embed_png)
  cmake_parse_arguments(E "" "OUT" "ITEMS" ${ARGN})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  set(deps ${script})
  foreach(item IN LISTS E_ITEMS)
    string(FIND "${item}" "=" eq)
    string(SUBSTRING "${item}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${item}" ${from} -1 path)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Image to embed as ${name} is missing: ${path}")
    endif()
    list(APPEND deps "${path}")
  endforeach()
  string(REPLACE ";" "|" joined "${E_ITEMS}")
  add_custom_command(OUTPUT ${E_OUT}
    COMMAND ${CMAKE_COMMAND} "-DOUT=${E_OUT}" "-DITEMS=${joined}" -P ${script}
    DEPENDS ${deps}
    COMMENT "Embedding PNG files in ${E_OUT}"
    VERBATIM)
endfunction()
