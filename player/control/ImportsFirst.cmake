# Writes the toolchain's default linker script with the import section moved
# to the front of the image, so that Flash.ocx's import address table lies in
# the first pages of the module whatever the size of its code: a host scans
# only the first 1,300,000 bytes of the module for the slots it redirects.
# Input: LINKER, OUTPUT.
execute_process(COMMAND ${LINKER} --verbose OUTPUT_VARIABLE verbose RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot read the default linker script from ${LINKER}")
endif()
# The script sits between two lines of '=' signs.
string(FIND "${verbose}" "==================================================\n" first)
string(FIND "${verbose}" "\n==================================================" last REVERSE)
math(EXPR begin "${first} + 51")
math(EXPR length "${last} - ${begin}")
string(SUBSTRING "${verbose}" ${begin} ${length} script)

set(idata_head "  .idata BLOCK(__section_alignment__) :")
string(FIND "${script}" "${idata_head}" idata_at)
set(text_head "  .text  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :")
string(FIND "${script}" "${text_head}" text_at)
if(idata_at LESS 0 OR text_at LESS 0)
  message(FATAL_ERROR "the default linker script has an unexpected layout")
endif()
string(SUBSTRING "${script}" ${idata_at} -1 from_idata)
string(FIND "${from_idata}" "\n  }\n" idata_end)
math(EXPR idata_length "${idata_end} + 5")
string(SUBSTRING "${script}" ${idata_at} ${idata_length} idata_block)
string(REPLACE "${idata_block}" "" script "${script}")
string(REPLACE "${idata_head}" "  .idata  __image_base__ + ( __section_alignment__ < 0x1000 ? . : __section_alignment__ ) :"
  idata_block "${idata_block}")
string(REPLACE "${text_head}" "${idata_block}  .text BLOCK(__section_alignment__) :" script "${script}")
file(WRITE ${OUTPUT} "${script}")
