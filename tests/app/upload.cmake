# The picture upload of the feedback form: the storage protocol's pure parts,
# QiniuUploader against quorvel-service standing in for the object storage,
# and the feedback reports that carry the picture's address.
quorvel_add_test(upload_tests QT SERVICE
  SOURCES
    app/core/upload/qiniu_protocol_test.cpp
    app/core/upload/qiniu_uploader_test.cpp
    app/core/upload/feedback_report_test.cpp
  LIBS quorvel_app_lib)
