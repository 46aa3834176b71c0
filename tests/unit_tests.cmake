# The unit test programs, one GoogleTest program each, listed once: tests/CMakeLists.txt builds
# every one of them on Linux, tests/windows/CMakeLists.txt the PORTABLE ones with the cross
# compiler and runs them under Wine (as windows_NAME). Each consumer defines
#
#   pizora_unit_test(NAME PORTABLE|LINUX LIBRARIES library... [SOURCES file...])
#
# before including this file: NAME.cpp in tests/, plus SOURCES (paths in the source tree), linked
# to LIBRARIES and GoogleTest. A LINUX test says why it cannot run on Windows.

# Paths as text, by the rules of both systems on either.
pizora_unit_test(path_tests PORTABLE LIBRARIES pizora_calc)

# The calculation: plain arithmetic, the same bits on every platform.
pizora_unit_test(arith_tests PORTABLE LIBRARIES pizora_calc)
pizora_unit_test(power_paths_tests PORTABLE LIBRARIES pizora_calc)
pizora_unit_test(calc_tests PORTABLE LIBRARIES pizora_calc)
pizora_unit_test(number_conversion_tests PORTABLE LIBRARIES pizora_calc)
pizora_unit_test(number_text_tests PORTABLE LIBRARIES pizora_calc)
pizora_unit_test(conversion_sweep_tests PORTABLE LIBRARIES pizora_calc)

# The measurement file and the console through the POSIX library, in temporary directories of
# their own with permissions, links and other users (Windows has its own tests of these, in
# tests/windows).
pizora_unit_test(measurement_file_tests LINUX LIBRARIES pizora_storage pizora_posix)
pizora_unit_test(files_tests LINUX LIBRARIES pizora_posix)
pizora_unit_test(posix_console_tests LINUX LIBRARIES pizora_posix)
pizora_unit_test(console_check_tests LINUX LIBRARIES pizora_posix)

# The screen, the keys and the app on the scripted platform.
pizora_unit_test(canvas_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(text_screen_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(picture_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(picture_sweep_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(fault_trap_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(readback_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(line_editor_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(pc_keys_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(key_queue_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(window_keys_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(window_layout_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(utf8_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(raster_tests PORTABLE LIBRARIES pizora_app)
pizora_unit_test(keys_tests PORTABLE LIBRARIES pizora_app pizora_headless)
pizora_unit_test(number_entry_tests PORTABLE LIBRARIES pizora_app pizora_headless)
pizora_unit_test(png_writer_tests PORTABLE LIBRARIES pizora_headless)
# These save through the POSIX files, fork, or kill a save part-way.
pizora_unit_test(program_end_tests LINUX LIBRARIES pizora_app pizora_headless pizora_posix)
pizora_unit_test(app_tests LINUX LIBRARIES pizora_app pizora_headless pizora_posix)
pizora_unit_test(save_crash_tests LINUX LIBRARIES pizora_app pizora_headless pizora_posix)

# The shells' key maps and bells. The Win32 key map is plain integers: its table is checked on
# Linux too, beside the SDL one's. SDL and the terminal are not built for Windows.
pizora_unit_test(sdl_keymap_tests LINUX LIBRARIES pizora_sdl)
pizora_unit_test(sdl_bell_tests LINUX LIBRARIES pizora_sdl)
pizora_unit_test(win32_keymap_tests PORTABLE LIBRARIES pizora_app
                 SOURCES platforms/win32/win32_keymap.cpp)
pizora_unit_test(terminal_keys_tests LINUX LIBRARIES pizora_terminal)
pizora_unit_test(terminal_render_tests LINUX LIBRARIES pizora_terminal)
pizora_unit_test(terminal_platform_tests LINUX LIBRARIES pizora_terminal)

# The batch tool's library: its readers, numbers and solutions, on strings and the repository's
# own sweep files.
pizora_unit_test(batch_numbers_tests PORTABLE LIBRARIES pizora_batch)
pizora_unit_test(batch_text_tests PORTABLE LIBRARIES pizora_batch nlohmann_json::nlohmann_json)
pizora_unit_test(batch_csv_tests PORTABLE LIBRARIES pizora_batch)
pizora_unit_test(batch_input_kind_tests PORTABLE LIBRARIES pizora_analysis)
pizora_unit_test(batch_solution_tests PORTABLE LIBRARIES pizora_batch)
pizora_unit_test(batch_matching_tests PORTABLE LIBRARIES pizora_batch)
pizora_unit_test(batch_sweep_files_tests PORTABLE LIBRARIES pizora_batch)
# The fit of the crystal's model to sweeps of model crystals, its accuracy and its misfits.
pizora_unit_test(crystal_fit_tests PORTABLE LIBRARIES pizora_analysis)
# The four-element model that reproduces typed readings, against readings found by brute force.
pizora_unit_test(exact_readings_tests PORTABLE LIBRARIES pizora_analysis)
# Whole runs of the tool through the POSIX file system (tests/support/batch_run.hpp) in POSIX
# temporary directories; besides, batch_run_tests forks and sets file limits (rlimits), the
# warnings and plot tests wait on child processes, the SPICE tests run ngspice on the netlists.
pizora_unit_test(batch_table_tests LINUX LIBRARIES pizora_batch)
pizora_unit_test(batch_options_tests LINUX LIBRARIES pizora_batch)
pizora_unit_test(batch_spice_tests LINUX LIBRARIES pizora_batch)
pizora_unit_test(batch_run_tests LINUX LIBRARIES pizora_batch nlohmann_json::nlohmann_json)
pizora_unit_test(batch_roundtrip_tests LINUX LIBRARIES pizora_batch nlohmann_json::nlohmann_json)
pizora_unit_test(batch_warnings_tests LINUX LIBRARIES pizora_batch nlohmann_json::nlohmann_json)
pizora_unit_test(batch_sweep_run_tests LINUX LIBRARIES pizora_batch pizora_posix)
pizora_unit_test(batch_fit_run_tests LINUX LIBRARIES pizora_batch pizora_posix)
pizora_unit_test(batch_sweep_memory_tests LINUX LIBRARIES pizora_batch pizora_posix
                 SOURCES tests/support/counting_allocator.cpp)
pizora_unit_test(batch_plot_tests LINUX LIBRARIES pizora_batch pizora_posix pizora_headless)

# The analyser's shell protocol and the scan plan, on strings and the model crystal's sweeps.
pizora_unit_test(instruments_protocol_tests PORTABLE LIBRARIES pizora_instruments)
# The analyser session and pizora-batch --analyser against the emulated analyser, and the POSIX
# serial port: pseudo-terminals and threads.
pizora_unit_test(analyser_session_tests LINUX LIBRARIES pizora_instruments pizora_posix)
# pizora-batch --analyser run as a program against the emulated analyser: pseudo-terminals,
# threads and child processes.
pizora_unit_test(batch_analyser_tests LINUX LIBRARIES pizora_batch)
# Its progress on a pseudo-terminal made by the test, against the emulated analyser.
pizora_unit_test(batch_progress_tests LINUX LIBRARIES pizora_batch)

# The ladder filter's design and analysis against their oracles.
pizora_unit_test(filter_design_tests PORTABLE LIBRARIES pizora_filter)
pizora_unit_test(filter_parts_tests PORTABLE LIBRARIES pizora_filter)
# The filter's netlist run by ngspice.
pizora_unit_test(filter_spice_tests LINUX LIBRARIES pizora_filter)
pizora_unit_test(filter_options_tests PORTABLE LIBRARIES pizora_filter_tool)
# pizora-filter run as a program (POSIX processes) on the example set.
pizora_unit_test(filter_run_tests LINUX LIBRARIES pizora_filter_tool nlohmann_json::nlohmann_json)
# pizora-filter and pizora-batch on the same inputs, in a temporary directory (POSIX files).
pizora_unit_test(filter_inputs_tests LINUX LIBRARIES pizora_filter_tool pizora_batch)

# The tests' look-up of the programs some of them run (ngspice, xmllint, rsvg-convert): POSIX
# paths and permissions.
pizora_unit_test(installed_tests LINUX)
