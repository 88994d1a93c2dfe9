#pragma once

#include <QObject>
#include <QPointer>

class CLcrDialog;
class CRegistrySettings;
class ReadoutSource;
class ReadoutWindow;

// Opens the precision readout from the main dialog's window menu: one window, made on the first
// request as a child of the dialog (so that it stays usable while the dialog runs modally) and
// kept, hidden when closed, until the link goes.
class ReadoutLink : public QObject {
    Q_OBJECT

  public:
    // Answers the dialog's requests for the readout over `source`; the dialog, the source and
    // the settings outlive the link. UI thread.
    ReadoutLink(CLcrDialog& dialog, ReadoutSource& source, CRegistrySettings& settings);
    // Closes the readout while its source still exists. UI thread.
    ~ReadoutLink() override;

    ReadoutLink(const ReadoutLink&) = delete;
    ReadoutLink& operator=(const ReadoutLink&) = delete;

    // Shows the readout (made now if it does not exist yet), raised and active. UI thread.
    void Open();

    // The readout, once opened. UI thread.
    ReadoutWindow* Window() const;

  private:
    CLcrDialog& dialog_;
    ReadoutSource& source_;
    CRegistrySettings& settings_;
    QPointer<ReadoutWindow> window_;
};
