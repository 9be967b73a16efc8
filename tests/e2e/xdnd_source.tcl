# A drag source for end-to-end tests, run with wish: a small window from which a drag carries
# files the way desktop file managers offer them, as a text/uri-list of percent-encoded file://
# URIs.
#
#   wish xdnd_source.tcl GEOMETRY URI...
#
# GEOMETRY places the window (for example 160x120+1100+880; there is no window manager to do it).
# Each URI is sent exactly as given: tkdnd passes anything that already holds "://" through
# unchanged, whereas a plain path would go out unencoded and be split at its blanks by the
# receiving side. When the target under the pointer first answers that it accepts the drop, the
# script prints "accepted"; when a drag ends it prints "drag-end" and the action on standard output.

package require tkdnd

if {[llength $argv] < 2} {
  puts stderr "usage: wish xdnd_source.tcl GEOMETRY URI..."
  exit 2
}
set ::uris [lrange $argv 1 end]

wm title . "xdnd source"
wm geometry . [lindex $argv 0]
label .src -text "drag me" -background #ff00ff -foreground #000000
pack .src -fill both -expand 1

tkdnd::drag_source register .src DND_Files
bind .src <<DragInitCmd>> {list copy DND_Files $::uris}
bind .src <<DragEndCmd>> {puts "drag-end %A"; flush stdout}

# tkdnd keeps the target's latest answer in this variable; the test releases the button once it
# is "accept", so that a busy machine cannot turn the drop into a drop on no one.
set ::told_accepted 0
trace add variable ::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop write {apply {{args} {
  if {!$::told_accepted && $::tkdnd::xdnd::_dodragdrop_drop_target_accepts_drop} {
    set ::told_accepted 1
    puts "accepted"
    flush stdout
  }
}}}
