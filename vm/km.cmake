# Service API (memory, VM control, input and display events, GUI events with
# registered response handlers, connection, messaging and Bluetooth notifiers,
# the render target of the vector-graphics kit) and the
# application lifecycle control with the MIDlet natives.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/km_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/km_notifiers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/km_gem_render.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_app_lifecycle.cpp)

moltra_test(vm_km_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/km_service_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/km_notifiers_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/km_run_fixture.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_app_lifecycle_test.cpp
    DEPS moltra::runtime_core moltra::vm_run_fixture moltra::romimage moltra::test_support moltra::platform ZLIB::ZLIB)
