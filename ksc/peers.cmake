# The native UI peers: controls of the VM window over the toolkit's scroll
# bars and the text box being edited, started by the toolkit's start, and
# the phone-number picker of phone-number fields.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_native_peers.cpp
    src/win32/zv_scroll_bar_peer.cpp
    src/win32/zv_text_editor.cpp
    src/win32/zv_phone_book.cpp)

moltra_test(ksc_peer_tests
    SOURCES
        tests/zv_scroll_bar_peer_test.cpp
        tests/zv_text_editor_test.cpp
    DEPS moltra::runtime_core moltra::platform moltra::test_support moltra::trace_capture moltra::sim_pim)
