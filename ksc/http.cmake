# Porting calls the VM wrapper's notifiers, MIDlet natives and test agent
# use: graphics contexts and render targets and platform requests.
target_sources(moltra_ksc PRIVATE
    src/win32/zv_graphics.cpp
    src/win32/zv_platform_request.cpp)
