# Fails when a file of the program (anything outside tests/) includes storage/testaccess.h,
# the door through which tests commit, undo and reach the SQLite connection.
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/*.cpp ${ROOT}/*.h)
set(found)
foreach(file IN LISTS sources)
  if(file MATCHES "^(tests|build[^/]*)/" OR file STREQUAL "storage/testaccess.h")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} lines REGEX "#[ \t]*include[ \t]*[<\"]storage/testaccess\\.h[>\"]")
  if(lines)
    list(APPEND found ${file})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "program files include the tests' door into storage: ${found}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files read, none of the program includes storage/testaccess.h")
