# Fuzzing builds: -DLOCKUTIL_FUZZ=ON (clang) gives every target libFuzzer's coverage feedback
# and ASan and UBSan, so a fuzz target links the very libraries the program does and still sees
# into them; the fuzz targets alone link libFuzzer itself (tests/fuzz).
if(LOCKUTIL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LOCKUTIL_FUZZ needs clang (use the fuzz preset)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
