# Warnings for our own targets; FENNICK_WERROR turns them into errors (CI does).
function(fennick_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
                                           -Wcast-align -Woverloaded-virtual -Wformat=2)
  if(FENNICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
