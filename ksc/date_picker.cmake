# The date and time picker of the toolkit's date field, drawn into the
# virtual screen.
target_sources(moltra_ksc PRIVATE src/win32/zv_date_time_picker.cpp)

# The picker's context comes from the VM's native memory: the tests run over
# the kit stand-in's heap with the run's virtual screen.
moltra_test(ksc_date_picker_tests
    SOURCES
        tests/zv_date_time_picker_test.cpp
    DEPS moltra::runtime_core moltra::services_kit_fixture moltra::vmkit moltra::platform moltra::test_support)
