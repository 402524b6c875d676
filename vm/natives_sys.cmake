# Record-store file natives and the system information, option, log and
# miscellaneous natives, with the wrapper's copy of the video record.
target_sources(moltra_vm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/mx_video.cpp)
