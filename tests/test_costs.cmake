# Read by ctest after the discovered tests are added: the longest tests start first, so that a
# parallel run does not end waiting for one of them that started last.
foreach(test IN LISTS slotput_unit_tests_TESTS slotput_sweep_tests_TESTS slotput_e2e_tests_TESTS)
  if(test MATCHES "^(Package\\.|EveryCycleAndErrno/FaultInjection\\.|EveryErrnoAndPart/ProgramFailingInTurn\\.)")
    set_tests_properties("${test}" PROPERTIES COST 100)
  endif()
endforeach()
