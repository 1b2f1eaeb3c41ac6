#pragma once
// How a page says that the settings file could not be read. The store then reads as
// empty, and a page that shows it (a new user's greeting, an empty sheet, no chart) says
// why rather than leave the user to think it all lost.

class QWidget;

namespace kelm {
class Store;
}

namespace kelm::ui {

// Shows Store::read_failure() in a "Data Error" warning parented to `parent`, once for
// each state of the file: the pages that read the store at sign-in, and each refresh of
// a page, do not say it again while the file stays as it was told; a file that changed
// since (written, replaced, its mode changed) and still cannot be read is told again.
// Returns true when it told. Nothing happens for a store that was read.
bool tell_unread_store(QWidget *parent, const Store &store);

}  // namespace kelm::ui
