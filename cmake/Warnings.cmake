# Strict warnings for the project's own targets; third-party headers come in as system includes.
# They are errors only where asked (CI passes -DCMAKE_COMPILE_WARNING_AS_ERROR=ON), never for a
# user who builds with another compiler.
add_library(lockutil_warnings INTERFACE)
target_compile_options(lockutil_warnings INTERFACE
  $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion>)

# Sanitizer builds: -DLOCKUTIL_SANITIZE=ON adds ASan and UBSan to every target.
option(LOCKUTIL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(LOCKUTIL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
