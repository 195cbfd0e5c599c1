# Sources compiled on their own rather than in their target's unity groups
# (see zarix_unity in Zarix.cmake), as paths from the top of the tree.
set(ZARIX_UNITY_SKIP
  # A helper of file scope whose name another source of the target uses for
  # one of its own (the same name with other arguments would be taken in
  # silently as an overload).
  common/fileops.cpp                            # WithSlash (appcontext.cpp)
  desktop/advance/pagedpreview.cpp              # SetEnabled (advancesettingdlg.cpp)
  desktop/printer/qrcodedlg.cpp                 # SetShown, FileExists
  desktop/printer/scopedlg.cpp                  # SetShown
  desktop/template/watermarkeditdlg.cpp         # kEnChange, kWndStateCheck, W
  desktop/template/watermarklistdlg.cpp         # DefaultConfirm
  platform/office/officepool.cpp                # Clock (childprocess.cpp)
  platform/soui/ui/shostinput.cpp               # IsInside (sfocus.cpp)
  platform/soui/ui/shostwnd.cpp                 # PointOf (swnd.cpp)
  task/printertask.cpp                          # LooksLikeImage, g_sender
  tests/platform/office/officepool_test.cpp     # Clock, NetworkNamespace
  tests/platform/soui/ui/test_host.cpp          # Seen, Near
  tests/task/test_hostprinttask.cpp             # Job
  # The single-header image library's implementation macros (stb), which
  # would reach the sources after it.
  platform/component/imagetopdf.cpp
  # Kept out of the groups so that a program takes the object, and the
  # library it calls, only when it uses it: the service does not list fonts
  # and so loads no fontconfig.
  common/utility_fonts.cpp
  # Sees both the toolkit's text conversions (through another source's
  # "using namespace SOUI") and the common ones: ambiguous calls.
  desktop/login/qrcodesignon.cpp
)
