# Writes the sample document on which watermark previews are drawn: one A4
# page (595.28 by 841.89 points) with grey bars in place of lines of text, so
# that a watermark shows over something that looks like a document.
#   cmake -DOUTPUT=<file> -P samplepdf.cmake

if(NOT OUTPUT)
  message(FATAL_ERROR "OUTPUT is required")
endif()

# The page: a heading bar and three paragraphs of grey bars.
set(content "0.85 g\n72 760 260 14 re f\n0.9 g\n")
set(y 720)
foreach(paragraph RANGE 1 3)
  foreach(line RANGE 1 7)
    set(width 451)
    if(line EQUAL 7)
      set(width 280)
    endif()
    string(APPEND content "72 ${y} ${width} 8 re f\n")
    math(EXPR y "${y} - 18")
  endforeach()
  math(EXPR y "${y} - 24")
endforeach()
string(LENGTH "${content}" content_length)

set(objects
  "<< /Type /Catalog /Pages 2 0 R >>"
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] /Resources << >> /Contents 4 0 R >>"
  "<< /Length ${content_length} >>\nstream\n${content}endstream")

set(pdf "%PDF-1.4\n")
set(offsets "")
set(number 1)
foreach(object IN LISTS objects)
  string(LENGTH "${pdf}" offset)
  list(APPEND offsets ${offset})
  string(APPEND pdf "${number} 0 obj\n${object}\nendobj\n")
  math(EXPR number "${number} + 1")
endforeach()
string(LENGTH "${pdf}" xref)
list(LENGTH objects count)
math(EXPR size "${count} + 1")
string(APPEND pdf "xref\n0 ${size}\n0000000000 65535 f \n")
foreach(offset IN LISTS offsets)
  string(LENGTH "${offset}" digits)
  math(EXPR pad "10 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  string(APPEND pdf "${zeros}${offset} 00000 n \n")
endforeach()
string(APPEND pdf "trailer\n<< /Size ${size} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n")
file(WRITE "${OUTPUT}" "${pdf}")
