# Media glue and the tone-sequence parser. zv_media_standin.cpp stands in for
# the porting layer's media players until they are built.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_tone_sequence.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mx_media.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zv_media_standin.cpp)

moltra_test(vm_media_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_tone_sequence_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/zv_media_fake.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/mx_media_test.cpp
    DEPS moltra::runtime_core moltra::test_support)
