# Time stamps count from 08:00 of the local clock, so their tables are run
# again under two fixed time zones.
if(TARGET test_core)
  foreach(zone UTC0 CST-8)
    add_test(NAME core_LocalZone_TZ_${zone} COMMAND test_core --gtest_filter=LocalZone.*)
    set_tests_properties(core_LocalZone_TZ_${zone} PROPERTIES ENVIRONMENT TZ=${zone} TIMEOUT 120)
  endforeach()
endif()
