# Fails when PROGRAM defines any of the C++ library's standard streams, their set-up or the
# locale they are built with. Run by CTest on a static program that never prints through them.
execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${PROGRAM}")
endif()
foreach(symbol _ZSt4cout _ZSt4cerr _ZNSt8ios_base4InitC1Ev _ZNSt6localeC1Ev)
  if(symbols MATCHES " ${symbol}\n")
    message(FATAL_ERROR "${PROGRAM} holds ${symbol}, which it never uses")
  endif()
endforeach()
