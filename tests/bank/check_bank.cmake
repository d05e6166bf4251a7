# Generates the banks of every codec mode, then builds the portable decoder
# with each, as a firmware would, and decodes every prompt against the codec
# library's samples. Run with -DFIXTURE= -DDECODER_DIR=
# -DCHECK_SOURCE= -DWORK= -DCC= [-DRECORDINGS=a.wav;b.wav].
execute_process(COMMAND ${FIXTURE} ${WORK} ${RECORDINGS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the bank fixture failed")
endif()
# Built as a firmware would build it, and run under the sanitizers: a
# decoder for small processors must not lean on undefined behaviour.
set(flags -std=c99 -Wall -Wextra -Wpedantic -Werror -O2 -fsanitize=address,undefined
          -fno-sanitize-recover=all)
foreach(mode 0 1 2 3 4 5 13)
  set(dir ${WORK}/mode${mode})
  foreach(form c bin)
    if(form STREQUAL "c")
      set(sources ${dir}/c/bank.c)
      set(defines)
      set(args ${dir}/reference.raw)
    else()
      set(sources)
      set(defines -DNUV_CHECK_BIN)
      set(args ${dir}/reference.raw ${dir}/bin/bank.bin)
    endif()
    execute_process(COMMAND ${CC} ${flags} ${defines} -I${dir}/${form} -I${DECODER_DIR}
                            ${CHECK_SOURCE} ${sources} ${DECODER_DIR}/nuv_bank_decode.c
                            -o ${dir}/check_${form}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "mode ${mode}, ${form} bank: does not build warning-free")
    endif()
    execute_process(COMMAND ${dir}/check_${form} ${args} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "mode ${mode}, ${form} bank: the portable decoder disagrees")
    endif()
  endforeach()
endforeach()
