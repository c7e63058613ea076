#include "tandrel_shell/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <string>

namespace tandrel_shell {

struct DesktopWindow::Impl {
    WindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // A close request the page has not answered yet, and the question it asked, if any.
    bool close_pending = false;
    GtkWidget* leave_question = nullptr;
};

namespace {

void save_snapshot(GObject* view, GAsyncResult* result, gpointer path) {
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (surface) {
        // Written aside and renamed, so a reader never sees half a picture.
        std::string partial = std::string(static_cast<const char*>(path)) + ".part";
        if (cairo_surface_write_to_png(surface, partial.c_str()) == CAIRO_STATUS_SUCCESS) {
            std::rename(partial.c_str(), static_cast<const char*>(path));
        }
        cairo_surface_destroy(surface);
    }
    g_free(path);
    g_object_unref(view);
}

struct PendingSnapshot {
    WebKitWebView* view;  // a reference of its own until the picture is written
    gchar* path;
};

gboolean take_snapshot(gpointer data) {
    auto* pending = static_cast<PendingSnapshot*>(data);
    webkit_web_view_get_snapshot(pending->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, save_snapshot,
                                 pending->path);
    delete pending;
    return G_SOURCE_REMOVE;
}

// The picture waits a moment after the load: the page builds itself in script once loaded, and
// the editor measures its lines in the frames after that.
constexpr guint snapshot_delay_ms = 1500;

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* impl = static_cast<DesktopWindow::Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED || !impl->options.snapshot) return;
    g_object_ref(view);
    g_timeout_add(snapshot_delay_ms, take_snapshot,
                  new PendingSnapshot{view, g_strdup(impl->options.snapshot->c_str())});
}

// Runs `task` on the window's thread and waits for its answer.
template <typename Task>
auto on_main_thread(Task task) -> decltype(task()) {
    using Result = decltype(task());
    struct Call {
        Task task;
        std::promise<Result> done;
    };
    Call call{std::move(task), {}};
    auto answer = call.done.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->done.set_value(c->task());
            return G_SOURCE_REMOVE;
        },
        &call);
    return answer.get();
}

std::optional<std::string> run_chooser(GtkWindow* parent, const std::string& title,
                                       GtkFileChooserAction action,
                                       const std::vector<DesktopWindow::FileFilter>& filters) {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancel");
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    }
    for (const auto& filter : filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& ext : filter.extensions) {
            gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
    }
    std::optional<std::string> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = path;
            g_free(path);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

// Closing goes through the page, so that a page with unsaved work can ask first; the window goes
// when the page lets it ("close" below). A page that does not answer must not hold the window:
// a second close request while the first is unanswered closes at once, as the window manager's
// repeated close does for any program that hangs. While the question is up, it is shown again.
gboolean on_close_request(GtkWidget*, GdkEvent*, gpointer data) {
    auto* impl = static_cast<DesktopWindow::Impl*>(data);
    if (impl->leave_question) {
        gtk_window_present(GTK_WINDOW(impl->leave_question));
    } else if (impl->close_pending) {
        gtk_widget_destroy(impl->window);
    } else {
        impl->close_pending = true;
        webkit_web_view_try_close(impl->view);
    }
    return TRUE;
}

void on_page_lets_close(WebKitWebView*, gpointer data) {
    gtk_widget_destroy(static_cast<DesktopWindow::Impl*>(data)->window);
}

struct LeaveQuestion {
    DesktopWindow::Impl* impl;
    WebKitScriptDialog* dialog;  // a reference of its own until answered
};

enum LeaveAnswer { answer_stay = 1, answer_leave = 2 };

void on_leave_answer(GtkDialog* question, gint response, gpointer data) {
    auto* pending = static_cast<LeaveQuestion*>(data);
    const bool leave = response == answer_leave;
    webkit_script_dialog_confirm_set_confirmed(pending->dialog, leave);
    webkit_script_dialog_close(pending->dialog);
    webkit_script_dialog_unref(pending->dialog);
    pending->impl->leave_question = nullptr;
    // Staying ends the close request; leaving lets the page answer it.
    if (!leave) pending->impl->close_pending = false;
    delete pending;
    gtk_widget_destroy(GTK_WIDGET(question));
}

// The page asks before it goes while a file has unsaved changes: the question is a dialog of
// the window, in the page's words when it has some.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    if (webkit_script_dialog_get_dialog_type(dialog) !=
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        return FALSE;
    }
    auto* impl = static_cast<DesktopWindow::Impl*>(data);
    const char* words = webkit_script_dialog_get_message(dialog);
    GtkWidget* question = gtk_message_dialog_new(
        GTK_WINDOW(impl->window),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "Leave with unsaved changes?");
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question), "%s",
        words && *words ? words : "Changes that are not saved will be lost.");
    gtk_dialog_add_buttons(GTK_DIALOG(question), "_Stay", answer_stay, "_Leave", answer_leave,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(question), answer_stay);
    auto* pending = new LeaveQuestion{impl, webkit_script_dialog_ref(dialog)};
    g_signal_connect(question, "response", G_CALLBACK(on_leave_answer), pending);
    impl->leave_question = question;
    gtk_widget_show_all(question);
    return TRUE;
}

}  // namespace

std::expected<std::unique_ptr<DesktopWindow>, std::string> DesktopWindow::open(
    WindowOptions options) {
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected("cannot open a display for the window");
    }
    auto impl = std::make_unique<Impl>();
    impl->options = std::move(options);
    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(impl->window), impl->options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl->window), impl->options.width,
                                impl->options.height);
    impl->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    // The view has no reload keys of its own: F5 and Ctrl+R reach the page, where they are the
    // editor's commands, and a reload can never lose unsaved tabs.
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->view));
    g_signal_connect(impl->view, "load-changed", G_CALLBACK(on_load_changed), impl.get());
    g_signal_connect(impl->view, "script-dialog", G_CALLBACK(on_script_dialog), impl.get());
    g_signal_connect(impl->view, "close", G_CALLBACK(on_page_lets_close), impl.get());
    g_signal_connect(impl->window, "delete-event", G_CALLBACK(on_close_request), impl.get());
    g_signal_connect(impl->window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(std::move(impl)));
}

DesktopWindow::DesktopWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DesktopWindow::~DesktopWindow() = default;

void DesktopWindow::run(const std::string& url) {
    webkit_web_view_load_uri(impl_->view, url.c_str());
    gtk_widget_show_all(impl_->window);
    gtk_widget_grab_focus(GTK_WIDGET(impl_->view));
    gtk_main();
}

std::optional<std::string> DesktopWindow::choose_folder(const std::string& title) {
    return on_main_thread([&] {
        return run_chooser(GTK_WINDOW(impl_->window), title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                           {});
    });
}

std::optional<std::string> DesktopWindow::choose_file(const std::string& title,
                                                      const std::vector<FileFilter>& filters) {
    return on_main_thread([&] {
        return run_chooser(GTK_WINDOW(impl_->window), title, GTK_FILE_CHOOSER_ACTION_OPEN, filters);
    });
}

std::optional<std::string> DesktopWindow::choose_save_path(const std::string& title,
                                                           const std::vector<FileFilter>& filters) {
    return on_main_thread([&] {
        return run_chooser(GTK_WINDOW(impl_->window), title, GTK_FILE_CHOOSER_ACTION_SAVE, filters);
    });
}

}  // namespace tandrel_shell
