/*
 * Pins the binary layout of the ABI structs while compiling and supplies the list of types that
 * the tests compare at run time. The size and offset macros turn into whichever static assertion
 * the current language has, so a layout change stops the build of the C and the C++ unit alike.
 * The type list takes a macro and applies it to each struct; the C side stores the sizes in an
 * array, the C++ side pushes them into a vector, and both follow the list's order. The fixed
 * numbers apply only on x86_64 Linux, while the list is available on other targets too.
 */
#pragma once
/* Size and offset checks of the ABI structs for x86_64 Linux (LP64, System V). Included by
   a C and a C++ translation unit so both languages see the same layout. */

#include <clap/clap.h>

#ifdef __cplusplus
#include <cstddef>
/* C++ has static_assert as a keyword with this two-argument form from C++11 on. */
#define CLAP_LAYOUT_ASSERT(cond, what) static_assert(cond, what)
#else
#include <stddef.h>
/* C11 spells the keyword with an underscore; using it directly avoids the need for assert.h, which
   defines static_assert as a macro in C11. */
#define CLAP_LAYOUT_ASSERT(cond, what) _Static_assert(cond, what)
#endif

/* Stringizing the type puts its name in the compiler's message, such as "sizeof clap_version_t".
   The macro leaves out the closing semicolon, so each use supplies it. */
#define CLAP_SIZE_IS(type, n) CLAP_LAYOUT_ASSERT(sizeof(type) == (n), "sizeof " #type)
/* Adjacent literals join into one message, such as "offsetof clap_version_t.revision". Checking
   offsets as well as sizes matters because swapping two members of equal size leaves the total
   unchanged. */
#define CLAP_OFFSET_IS(type, field, n)                                                             \
    CLAP_LAYOUT_ASSERT(offsetof(type, field) == (n), "offsetof " #type "." #field)

/* Every ABI struct, for comparing the C and C++ views at run time. */
#define CLAP_TEST_ABI_TYPES(X)                                                                     \
    X(clap_version_t)                                                                              \
    X(clap_plugin_entry_t)                                                                         \
    X(clap_plugin_factory_t)                                                                       \
    X(clap_plugin_descriptor_t)                                                                    \
    X(clap_plugin_t)                                                                               \
    X(clap_host_t)                                                                                 \
    X(clap_process_t)                                                                              \
    X(clap_audio_buffer_t)                                                                         \
    X(clap_input_events_t)                                                                         \
    X(clap_output_events_t)                                                                        \
    X(clap_event_header_t)                                                                         \
    X(clap_event_note_t)                                                                           \
    X(clap_event_note_expression_t)                                                                \
    X(clap_event_param_value_t)                                                                    \
    X(clap_event_param_mod_t)                                                                      \
    X(clap_event_param_gesture_t)                                                                  \
    X(clap_event_transport_t)                                                                      \
    X(clap_event_midi_t)                                                                           \
    X(clap_event_midi_sysex_t)                                                                     \
    X(clap_event_midi2_t)                                                                          \
    X(clap_istream_t)                                                                              \
    X(clap_ostream_t)                                                                              \
    X(clap_audio_port_info_t)                                                                      \
    X(clap_plugin_audio_ports_t)                                                                   \
    X(clap_host_audio_ports_t)                                                                     \
    X(clap_note_port_info_t)                                                                       \
    X(clap_plugin_note_ports_t)                                                                    \
    X(clap_host_note_ports_t)                                                                      \
    X(clap_param_info_t)                                                                           \
    X(clap_plugin_params_t)                                                                        \
    X(clap_host_params_t)                                                                          \
    X(clap_plugin_state_t)                                                                         \
    X(clap_host_state_t)                                                                           \
    X(clap_window_t)                                                                               \
    X(clap_gui_resize_hints_t)                                                                     \
    X(clap_plugin_gui_t)                                                                           \
    X(clap_host_gui_t)                                                                             \
    X(clap_context_menu_target_t)                                                                  \
    X(clap_context_menu_entry_t)                                                                   \
    X(clap_context_menu_check_entry_t)                                                             \
    X(clap_context_menu_item_title_t)                                                              \
    X(clap_context_menu_submenu_t)                                                                 \
    X(clap_context_menu_builder_t)                                                                 \
    X(clap_plugin_context_menu_t)                                                                  \
    X(clap_host_context_menu_t)                                                                    \
    X(clap_host_thread_check_t)                                                                    \
    X(clap_plugin_latency_t)                                                                       \
    X(clap_host_latency_t)                                                                         \
    X(clap_plugin_tail_t)                                                                          \
    X(clap_host_tail_t)                                                                            \
    X(clap_plugin_render_t)                                                                        \
    X(clap_host_log_t)                                                                             \
    X(clap_plugin_timer_support_t)                                                                 \
    X(clap_host_timer_support_t)                                                                   \
    X(clap_plugin_posix_fd_support_t)                                                              \
    X(clap_host_posix_fd_support_t)                                                                \
    X(clap_plugin_info_as_auv2_t)                                                                  \
    X(clap_plugin_factory_as_auv2_t)                                                               \
    X(clap_plugin_info_as_vst3_t)                                                                  \
    X(clap_plugin_factory_as_vst3_t)                                                               \
    X(clap_midi_controllers_as_vst3_t)                                                             \
    X(clap_plugin_midi_controllers_as_vst3_t)                                                      \
    X(clap_wrapper_host_information_t)

#if defined(__x86_64__) && defined(__linux__)

/* core */
CLAP_SIZE_IS(clap_version_t, 12);
/* Three 4-byte numbers lie at 0, 4 and 8 and end at 12. With an alignment of 4 the struct has no
   tail padding, so a pointer placed after it needs 4 bytes of padding. */
CLAP_OFFSET_IS(clap_version_t, revision, 8);

/* The three function pointers at 16, 24 and 32 end the struct: 32 + 8 = 40. */
CLAP_SIZE_IS(clap_plugin_entry_t, 40);
CLAP_OFFSET_IS(clap_plugin_entry_t, init, 16);
CLAP_OFFSET_IS(clap_plugin_entry_t, deinit, 24);
CLAP_OFFSET_IS(clap_plugin_entry_t, get_factory, 32);

/* Three function pointers of 8 bytes each; create_plugin is the third, at 2 * 8 = 16. */
CLAP_SIZE_IS(clap_plugin_factory_t, 24);
CLAP_OFFSET_IS(clap_plugin_factory_t, create_plugin, 16);

/* The 12-byte version is padded to 16 so that the first pointer is 8-byte aligned. Nine pointers
   follow, giving 16 + 9 * 8 = 88. */
CLAP_SIZE_IS(clap_plugin_descriptor_t, 88);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, id, 16);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, name, 24);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, vendor, 32);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, url, 40);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, manual_url, 48);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, support_url, 56);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, version, 64);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, description, 72);
CLAP_OFFSET_IS(clap_plugin_descriptor_t, features, 80);

/* Twelve pointers, 12 * 8 = 96: the descriptor, the plug-in's own data and ten functions. A host
   calls through these slots by position, so moving one member would make it call the wrong
   function in plug-ins that are already built. */
CLAP_SIZE_IS(clap_plugin_t, 96);
CLAP_OFFSET_IS(clap_plugin_t, plugin_data, 8);
CLAP_OFFSET_IS(clap_plugin_t, init, 16);
CLAP_OFFSET_IS(clap_plugin_t, destroy, 24);
CLAP_OFFSET_IS(clap_plugin_t, activate, 32);
CLAP_OFFSET_IS(clap_plugin_t, deactivate, 40);
CLAP_OFFSET_IS(clap_plugin_t, start_processing, 48);
CLAP_OFFSET_IS(clap_plugin_t, stop_processing, 56);
CLAP_OFFSET_IS(clap_plugin_t, reset, 64);
CLAP_OFFSET_IS(clap_plugin_t, process, 72);
CLAP_OFFSET_IS(clap_plugin_t, get_extension, 80);
CLAP_OFFSET_IS(clap_plugin_t, on_main_thread, 88);

/* Like the descriptor, it pads the version to 16 and then holds nine pointers: host_data, four
   strings and four functions, ending at 88. */
CLAP_SIZE_IS(clap_host_t, 88);
CLAP_OFFSET_IS(clap_host_t, host_data, 16);
CLAP_OFFSET_IS(clap_host_t, name, 24);
CLAP_OFFSET_IS(clap_host_t, vendor, 32);
CLAP_OFFSET_IS(clap_host_t, url, 40);
CLAP_OFFSET_IS(clap_host_t, version, 48);
CLAP_OFFSET_IS(clap_host_t, get_extension, 56);
CLAP_OFFSET_IS(clap_host_t, request_restart, 64);
CLAP_OFFSET_IS(clap_host_t, request_process, 72);
CLAP_OFFSET_IS(clap_host_t, request_callback, 80);

/* The 8-byte steady_time comes first, then frames_count at 8 with 4 bytes of padding, because the
   transport pointer must start at a multiple of 8. */
CLAP_SIZE_IS(clap_process_t, 64);
CLAP_OFFSET_IS(clap_process_t, frames_count, 8);
CLAP_OFFSET_IS(clap_process_t, transport, 16);
CLAP_OFFSET_IS(clap_process_t, audio_inputs, 24);
CLAP_OFFSET_IS(clap_process_t, audio_outputs, 32);
/* The two 4-byte counts share one 8-byte slot, 40 to 48, so in_events follows them without
   padding. */
CLAP_OFFSET_IS(clap_process_t, audio_inputs_count, 40);
CLAP_OFFSET_IS(clap_process_t, audio_outputs_count, 44);
CLAP_OFFSET_IS(clap_process_t, in_events, 48);
CLAP_OFFSET_IS(clap_process_t, out_events, 56);

/* Here too two 4-byte members, channel_count at 16 and latency at 20, fill one 8-byte slot, and
   constant_mask starts right after them at 24. */
CLAP_SIZE_IS(clap_audio_buffer_t, 32);
CLAP_OFFSET_IS(clap_audio_buffer_t, data64, 8);
CLAP_OFFSET_IS(clap_audio_buffer_t, channel_count, 16);
CLAP_OFFSET_IS(clap_audio_buffer_t, latency, 20);
CLAP_OFFSET_IS(clap_audio_buffer_t, constant_mask, 24);

/* Both event lists keep 8 bytes in front of their functions, so size and try_push start at 8, not
   0. */
CLAP_SIZE_IS(clap_input_events_t, 24);
CLAP_OFFSET_IS(clap_input_events_t, size, 8);
CLAP_OFFSET_IS(clap_input_events_t, get, 16);
CLAP_SIZE_IS(clap_output_events_t, 16);
CLAP_OFFSET_IS(clap_output_events_t, try_push, 8);

/* Each stream is a ctx pointer followed by one function pointer, 8 + 8 = 16. */
CLAP_SIZE_IS(clap_istream_t, 16);
CLAP_OFFSET_IS(clap_istream_t, read, 8);
CLAP_SIZE_IS(clap_ostream_t, 16);
CLAP_OFFSET_IS(clap_ostream_t, write, 8);

/* events */
CLAP_SIZE_IS(clap_event_header_t, 16);
/* The header packs without gaps: 4 bytes before time, 4 for time, 2 each for space_id and type,
   and 4 for flags, 16 in all. The event structs below have their first own member at 16, directly
   after it. */
CLAP_OFFSET_IS(clap_event_header_t, time, 4);
CLAP_OFFSET_IS(clap_event_header_t, space_id, 8);
CLAP_OFFSET_IS(clap_event_header_t, type, 10);
CLAP_OFFSET_IS(clap_event_header_t, flags, 12);

/* The 2-byte key at 24 ends at 26, and velocity, a double, must be 8-byte aligned, so 6 bytes of
   padding bring it to 32. */
CLAP_SIZE_IS(clap_event_note_t, 40);
CLAP_OFFSET_IS(clap_event_note_t, note_id, 16);
CLAP_OFFSET_IS(clap_event_note_t, port_index, 20);
CLAP_OFFSET_IS(clap_event_note_t, channel, 22);
CLAP_OFFSET_IS(clap_event_note_t, key, 24);
CLAP_OFFSET_IS(clap_event_note_t, velocity, 32);

/* The extra expression_id moves the note address up by 4 compared with the note event. The key now
   ends at 30, so 2 bytes of padding are enough to put value at 32, and the total stays 40. */
CLAP_SIZE_IS(clap_event_note_expression_t, 40);
CLAP_OFFSET_IS(clap_event_note_expression_t, expression_id, 16);
CLAP_OFFSET_IS(clap_event_note_expression_t, note_id, 20);
CLAP_OFFSET_IS(clap_event_note_expression_t, port_index, 24);
CLAP_OFFSET_IS(clap_event_note_expression_t, channel, 26);
CLAP_OFFSET_IS(clap_event_note_expression_t, key, 28);
CLAP_OFFSET_IS(clap_event_note_expression_t, value, 32);

/* Padding occurs twice: 4 bytes after param_id, so that the cookie pointer starts at 24, and 6
   bytes after key, which ends at 42, so that value starts at 48. */
CLAP_SIZE_IS(clap_event_param_value_t, 56);
CLAP_OFFSET_IS(clap_event_param_value_t, param_id, 16);
CLAP_OFFSET_IS(clap_event_param_value_t, cookie, 24);
CLAP_OFFSET_IS(clap_event_param_value_t, note_id, 32);
CLAP_OFFSET_IS(clap_event_param_value_t, port_index, 36);
CLAP_OFFSET_IS(clap_event_param_value_t, channel, 38);
CLAP_OFFSET_IS(clap_event_param_value_t, key, 40);
CLAP_OFFSET_IS(clap_event_param_value_t, value, 48);

/* Same size as the value event, with cookie at the same place and amount where value would be. */
CLAP_SIZE_IS(clap_event_param_mod_t, 56);
CLAP_OFFSET_IS(clap_event_param_mod_t, cookie, 24);
CLAP_OFFSET_IS(clap_event_param_mod_t, amount, 48);

/* Header plus one 4-byte id, 16 + 4 = 20. No member needs 8-byte alignment, so the size is not
   rounded up to 24. */
CLAP_SIZE_IS(clap_event_param_gesture_t, 20);
CLAP_OFFSET_IS(clap_event_param_gesture_t, param_id, 16);

/* After flags come 4 bytes of padding and then nine 8-byte members from 24 up to 96. The bar
   number (4 bytes) and the two time signature values (2 bytes each) fill the last 8 bytes, so the
   struct ends at 104 with no tail padding. */
CLAP_SIZE_IS(clap_event_transport_t, 104);
CLAP_OFFSET_IS(clap_event_transport_t, flags, 16);
CLAP_OFFSET_IS(clap_event_transport_t, song_pos_beats, 24);
CLAP_OFFSET_IS(clap_event_transport_t, song_pos_seconds, 32);
CLAP_OFFSET_IS(clap_event_transport_t, tempo, 40);
CLAP_OFFSET_IS(clap_event_transport_t, tempo_inc, 48);
CLAP_OFFSET_IS(clap_event_transport_t, loop_start_beats, 56);
CLAP_OFFSET_IS(clap_event_transport_t, loop_end_beats, 64);
CLAP_OFFSET_IS(clap_event_transport_t, loop_start_seconds, 72);
CLAP_OFFSET_IS(clap_event_transport_t, loop_end_seconds, 80);
CLAP_OFFSET_IS(clap_event_transport_t, bar_start, 88);
CLAP_OFFSET_IS(clap_event_transport_t, bar_number, 96);
CLAP_OFFSET_IS(clap_event_transport_t, tsig_num, 100);
CLAP_OFFSET_IS(clap_event_transport_t, tsig_denom, 102);

/* The 2-byte port_index is followed at once by data at 18, because single bytes need no alignment.
   Three MIDI bytes end at 21, and the header's 4-byte alignment rounds the size up to 24. */
CLAP_SIZE_IS(clap_event_midi_t, 24);
CLAP_OFFSET_IS(clap_event_midi_t, port_index, 16);
CLAP_OFFSET_IS(clap_event_midi_t, data, 18);

/* The pointer forces 6 bytes of padding after port_index. The 4-byte size at 32 ends at 36, and
   the struct is rounded up to 40 to keep its 8-byte alignment. */
CLAP_SIZE_IS(clap_event_midi_sysex_t, 40);
CLAP_OFFSET_IS(clap_event_midi_sysex_t, port_index, 16);
CLAP_OFFSET_IS(clap_event_midi_sysex_t, buffer, 24);
CLAP_OFFSET_IS(clap_event_midi_sysex_t, size, 32);

/* The data here is made of 32-bit words, so it starts at 20 and not at 18 as in the MIDI event.
   Four words end at 36, which is already a multiple of 4. */
CLAP_SIZE_IS(clap_event_midi2_t, 36);
CLAP_OFFSET_IS(clap_event_midi2_t, port_index, 16);
CLAP_OFFSET_IS(clap_event_midi2_t, data, 20);

/* extensions */
CLAP_SIZE_IS(clap_audio_port_info_t, 288);
/* The 256-character name starts after the 4-byte id and ends at 260, where flags begins. Changing
   CLAP_NAME_SIZE would therefore move each later member. */
CLAP_OFFSET_IS(clap_audio_port_info_t, name, 4);
CLAP_OFFSET_IS(clap_audio_port_info_t, flags, 260);
CLAP_OFFSET_IS(clap_audio_port_info_t, channel_count, 264);
/* channel_count ends at 268, so 4 bytes of padding precede this pointer. The id at 280 ends at
   284, and tail padding brings the size to 288. */
CLAP_OFFSET_IS(clap_audio_port_info_t, port_type, 272);
CLAP_OFFSET_IS(clap_audio_port_info_t, in_place_pair, 280);
CLAP_SIZE_IS(clap_plugin_audio_ports_t, 16);
CLAP_SIZE_IS(clap_host_audio_ports_t, 16);

/* The name comes last here: 12 bytes of 4-byte members plus 256 characters make 268. There is no
   pointer, so nothing rounds the size up to a multiple of 8. */
CLAP_SIZE_IS(clap_note_port_info_t, 268);
CLAP_OFFSET_IS(clap_note_port_info_t, supported_dialects, 4);
CLAP_OFFSET_IS(clap_note_port_info_t, preferred_dialect, 8);
CLAP_OFFSET_IS(clap_note_port_info_t, name, 12);
CLAP_SIZE_IS(clap_plugin_note_ports_t, 16);
CLAP_SIZE_IS(clap_host_note_ports_t, 16);

/* Both string capacities show in the offsets: name runs from 16 to 16 + 256 = 272, and module from
   there to 272 + 1024 = 1296. The three doubles then end at 1320. */
CLAP_SIZE_IS(clap_param_info_t, 1320);
CLAP_OFFSET_IS(clap_param_info_t, flags, 4);
CLAP_OFFSET_IS(clap_param_info_t, cookie, 8);
CLAP_OFFSET_IS(clap_param_info_t, name, 16);
CLAP_OFFSET_IS(clap_param_info_t, module, 272);
CLAP_OFFSET_IS(clap_param_info_t, min_value, 1296);
CLAP_OFFSET_IS(clap_param_info_t, max_value, 1304);
CLAP_OFFSET_IS(clap_param_info_t, default_value, 1312);
/* Six function pointers, 6 * 8 = 48. The first slot needs no offset check of its own, since the
   five offsets below leave it only bytes 0 to 8. */
CLAP_SIZE_IS(clap_plugin_params_t, 48);
CLAP_OFFSET_IS(clap_plugin_params_t, get_info, 8);
CLAP_OFFSET_IS(clap_plugin_params_t, get_value, 16);
CLAP_OFFSET_IS(clap_plugin_params_t, value_to_text, 24);
CLAP_OFFSET_IS(clap_plugin_params_t, text_to_value, 32);
CLAP_OFFSET_IS(clap_plugin_params_t, flush, 40);
CLAP_SIZE_IS(clap_host_params_t, 24);
CLAP_OFFSET_IS(clap_host_params_t, clear, 8);
CLAP_OFFSET_IS(clap_host_params_t, request_flush, 16);

/* Two function pointers, of which load is the second; exchanging it with the first would keep the
   size at 16 but fail the offset check. */
CLAP_SIZE_IS(clap_plugin_state_t, 16);
CLAP_OFFSET_IS(clap_plugin_state_t, load, 8);
CLAP_SIZE_IS(clap_host_state_t, 8);

CLAP_SIZE_IS(clap_window_t, 16);
/* x11 and ptr share offset 8 because they are members of one union: the window handle occupies the
   same 8 bytes whichever windowing system it belongs to. */
CLAP_OFFSET_IS(clap_window_t, x11, 8);
CLAP_OFFSET_IS(clap_window_t, ptr, 8);
/* One-byte flags come first, with preserve_aspect_ratio at 2. One byte of padding then brings the
   4-byte ratio members to 4 and 8. */
CLAP_SIZE_IS(clap_gui_resize_hints_t, 12);
CLAP_OFFSET_IS(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_OFFSET_IS(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_OFFSET_IS(clap_gui_resize_hints_t, aspect_ratio_height, 8);
/* Fifteen function pointers, 15 * 8 = 120. The offsets checked below are samples; together with
   the total they hold the slots between them to the same spacing. */
CLAP_SIZE_IS(clap_plugin_gui_t, 120);
CLAP_OFFSET_IS(clap_plugin_gui_t, create, 16);
CLAP_OFFSET_IS(clap_plugin_gui_t, set_scale, 32);
CLAP_OFFSET_IS(clap_plugin_gui_t, get_size, 40);
CLAP_OFFSET_IS(clap_plugin_gui_t, set_size, 72);
CLAP_OFFSET_IS(clap_plugin_gui_t, set_parent, 80);
CLAP_OFFSET_IS(clap_plugin_gui_t, show, 104);
CLAP_OFFSET_IS(clap_plugin_gui_t, hide, 112);
/* Five function pointers; closed is the last, at 4 * 8 = 32. */
CLAP_SIZE_IS(clap_host_gui_t, 40);
CLAP_OFFSET_IS(clap_host_gui_t, request_resize, 8);
CLAP_OFFSET_IS(clap_host_gui_t, closed, 32);

CLAP_SIZE_IS(clap_context_menu_target_t, 8);
CLAP_OFFSET_IS(clap_context_menu_target_t, id, 4);
/* is_enabled takes one byte at 8, and 3 bytes of padding put the 4-byte action_id at 12, ending
   the struct at 16. */
CLAP_SIZE_IS(clap_context_menu_entry_t, 16);
CLAP_OFFSET_IS(clap_context_menu_entry_t, is_enabled, 8);
CLAP_OFFSET_IS(clap_context_menu_entry_t, action_id, 12);
CLAP_SIZE_IS(clap_context_menu_check_entry_t, 16);
/* The second flag uses a byte that is padding in the plain entry, so action_id stays at 12 and
   both entry types have the same size. */
CLAP_OFFSET_IS(clap_context_menu_check_entry_t, is_checked, 9);
CLAP_OFFSET_IS(clap_context_menu_check_entry_t, action_id, 12);
CLAP_SIZE_IS(clap_context_menu_item_title_t, 16);
CLAP_SIZE_IS(clap_context_menu_submenu_t, 16);
/* An 8-byte member followed by the function pointers add_item and supports, 3 * 8 = 24. */
CLAP_SIZE_IS(clap_context_menu_builder_t, 24);
CLAP_OFFSET_IS(clap_context_menu_builder_t, add_item, 8);
CLAP_OFFSET_IS(clap_context_menu_builder_t, supports, 16);
CLAP_SIZE_IS(clap_plugin_context_menu_t, 16);
/* Four function pointers, with perform second and popup last, at 3 * 8 = 24. */
CLAP_SIZE_IS(clap_host_context_menu_t, 32);
CLAP_OFFSET_IS(clap_host_context_menu_t, perform, 8);
CLAP_OFFSET_IS(clap_host_context_menu_t, popup, 24);

CLAP_SIZE_IS(clap_host_thread_check_t, 16);
/* An interface of size 8 holds a single function pointer, so its size check alone fixes the
   layout. Adding a function would make it 16 and fail here. */
CLAP_SIZE_IS(clap_plugin_latency_t, 8);
CLAP_SIZE_IS(clap_host_latency_t, 8);
CLAP_SIZE_IS(clap_plugin_tail_t, 8);
CLAP_SIZE_IS(clap_host_tail_t, 8);
CLAP_SIZE_IS(clap_plugin_render_t, 16);
CLAP_OFFSET_IS(clap_plugin_render_t, set, 8);
CLAP_SIZE_IS(clap_host_log_t, 8);
CLAP_SIZE_IS(clap_plugin_timer_support_t, 8);
CLAP_SIZE_IS(clap_host_timer_support_t, 16);
CLAP_SIZE_IS(clap_plugin_posix_fd_support_t, 8);
CLAP_SIZE_IS(clap_host_posix_fd_support_t, 24);
/* Third of three function pointers, 2 * 8 = 16. */
CLAP_OFFSET_IS(clap_host_posix_fd_support_t, unregister_fd, 16);

/* wrapper information */
CLAP_SIZE_IS(clap_plugin_info_as_auv2_t, 10);
/* Both members are char arrays of 5, four characters and the terminating zero. Their alignment is
   1, so the second follows at 5 and the size is exactly 10. */
CLAP_OFFSET_IS(clap_plugin_info_as_auv2_t, au_subt, 5);
/* Two string pointers come before the function, which puts it at 16. */
CLAP_SIZE_IS(clap_plugin_factory_as_auv2_t, 24);
CLAP_OFFSET_IS(clap_plugin_factory_as_auv2_t, get_auv2_info, 16);
/* componentId is a pointer to the 16 bytes, not the array itself, so it adds 8 and the three
   pointers make 24. */
CLAP_SIZE_IS(clap_plugin_info_as_vst3_t, 24);
/* Three string pointers fill the first 24 bytes, and the function pointer ends the struct at 32. */
CLAP_SIZE_IS(clap_plugin_factory_as_vst3_t, 32);
CLAP_OFFSET_IS(clap_plugin_factory_as_vst3_t, get_vst3_info, 24);
/* Two 4-byte members put the bool at 8; it ends at 9, and 3 bytes of tail padding round the size
   up to 12. */
CLAP_SIZE_IS(clap_midi_controllers_as_vst3_t, 12);
CLAP_OFFSET_IS(clap_midi_controllers_as_vst3_t, pressure_and_bend, 8);
CLAP_SIZE_IS(clap_plugin_midi_controllers_as_vst3_t, 8);
/* Two function pointers. Either may be null, but its slot is still present, so the size does not
   depend on what the wrapper fills in. */
CLAP_SIZE_IS(clap_wrapper_host_information_t, 16);

#endif
