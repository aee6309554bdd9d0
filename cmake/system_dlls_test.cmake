# Fails unless the executable EXE imports exactly the DLLs it needs of Windows
# itself, the kernel and the C runtime that ships with it: then it runs on a
# bare Windows without any MinGW runtime beside it, and it loads no user32.dll,
# without which a console program is sent the logoff and shutdown events.
#   cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DEXE=rwmaxima.exe -P system_dlls_test.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${OBJDUMP} -p ${EXE}
                OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed")
endif()
string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
set(expected kernel32.dll msvcrt.dll)
set(dlls "")
foreach(line IN LISTS lines)
  string(REPLACE "DLL Name: " "" dll "${line}")
  string(STRIP "${dll}" dll)
  message(STATUS "${dll}")
  string(TOLOWER "${dll}" name)
  list(APPEND dlls "${name}")
endforeach()
list(SORT dlls)
if(NOT dlls STREQUAL expected)
  message(FATAL_ERROR "${EXE} imports ${dlls}, not just ${expected}")
endif()
