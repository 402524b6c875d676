# The Bluetooth porting API: the worker and its requests, the local device,
# remote names, trusted devices and links, inquiry, service search and the
# local service records, RFCOMM and L2CAP connections.
target_sources(moltra_zsc PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_jabwt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_jabwt_l2cap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_jabwt_locdev.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_jabwt_rfcomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/src/zv_jabwt_sdp.cpp)

moltra_test(zsc_bluetooth_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/zsc_bluetooth_test.cpp
    DEPS moltra::runtime_core moltra::trace_capture moltra::test_support moltra::platform moltra::sim_bluetooth)
target_include_directories(zsc_bluetooth_tests PRIVATE ${MOLTRA_ROOT}/vm/tests)
