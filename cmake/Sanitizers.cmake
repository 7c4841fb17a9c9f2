# AddressSanitizer and UndefinedBehaviorSanitizer for every target; errors abort.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_link_options(-fsanitize=address,undefined)
