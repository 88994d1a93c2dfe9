/*
 * The meter's main dialog. It lays out fixed-size controls in dialog-template units, loads stored
 * settings into the display values it shares with the run, and drives the run through Start, Stop,
 * the work-mode buttons and Reverse Input. The display values are guarded by their lock because
 * the run holds them too. Refresh requests come from the audio thread and are posted to the UI
 * thread, where the results are copied into the fields. The fields are read back at Start and OK,
 * and signals tell linked windows of mode choices, starts, stops, refreshes and menu requests.
 */
#include "ui/lcr_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "engine/measure_mode.h"
#include "engine/measure_mode_key.h"
#include "run/sound_card_setup.h"
#include "settings/parameter_ranges.h"
#include "settings/sound_card_settings.h"
#include "ui/about_dialog.h"
#include "ui/app_icon.h"
#include "ui/dialog_settings.h"
#include "ui/dialog_units.h"
#include "ui/digit_key_filter.h"
#include "ui/field_exchange.h"
#include "ui/qt_message_sink.h"
#include "ui/sound_card_dialog.h"

namespace {

// OnSysCommand masks ids with 0xFFF0; this value's low four bits are zero, so it passes the mask
// unchanged.
constexpr unsigned kCloseCommand = 0xF060;

// Each edit carries its template name as its object name and its numeric id as the "controlId"
// property, and shows "0" until LoadAllFields writes the stored values.
QLineEdit* MakeEdit(QWidget* parent, const char* id, int controlId, const QRect& geometry) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(id));
    edit->setProperty("controlId", controlId);
    edit->setGeometry(geometry);
    edit->setText(QStringLiteral("0"));
    return edit;
}

template <typename Button>
Button* MakeButton(QWidget* parent, const char* id, int controlId, const QString& text,
                   const QRect& geometry) {
    auto* button = new Button(text, parent);
    button->setObjectName(QString::fromLatin1(id));
    button->setProperty("controlId", controlId);
    button->setGeometry(geometry);
    return button;
}

// Top alignment is always added, so a label's text sits at the top of its template rectangle
// whatever alignment is passed.
QLabel* MakeLabel(QWidget* parent, const QString& text, Qt::Alignment alignment,
                  const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

// A work mode's radio button text, from the one table of mode captions.
QString ModeCaption(std::int32_t mode) {
    return QString::fromUtf8(MeasureModeCaption(mode));
}

}  // namespace

// run_ gets two callbacks. The refresh request is coalesced by RequestRefresh. The stall notice is
// posted to the dialog's thread, so OnStreamStalled always runs on the UI thread.
CLcrDialog::CLcrDialog(CDuplexAudio& audio, CRegistrySettings& settings, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      run_(audio,
           {[this] { RequestRefresh(); },
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { OnStreamStalled(); }, Qt::QueuedConnection);
            }},
           &values_) {
    setWindowTitle(QStringLiteral("Kestrow 0.03"));
    // With no minimize or maximize hints and setFixedSize in BuildControls, the window keeps the
    // size computed there.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QxIcon());
    BuildControls();

    // Order matters: LoadSettings needs reverseCheck_ from BuildControls, and LoadAllFields shows
    // the values LoadSettings has just placed.
    LoadSettings();
    LoadAllFields();
    seriesResistanceEdit_->setFocus();
}

CLcrDialog::~CLcrDialog() = default;

void CLcrDialog::BuildControls() {
    // Every rectangle below is in template units measured from the dialog's font, so the layout
    // scales with it; e.g. with a 6-pixel average width, X(50) is (300 + 2) / 4 = 75 pixels.
    const DialogUnits du(font());

    // Template order: the order of creation and of keyboard navigation.
    seriesResistanceEdit_ = MakeEdit(this, "IDC_RSERIAL", 1003, du.Rect(5, 15, 50, 12));
    firstFrequencyEdit_ = MakeEdit(this, "IDC_FREQ1", 1007, du.Rect(60, 15, 50, 12));
    secondFrequencyEdit_ = MakeEdit(this, "IDC_FREQ2", 1019, du.Rect(115, 15, 50, 12));
    auto* calShort = MakeButton<QRadioButton>(
        this, "IDC_CAL_SHORT", 1021, ModeCaption(MODE_CAL_SHORT), du.Rect(175, 15, 65, 10));
    startButton_ = MakeButton<QPushButton>(this, "IDC_START", 1001, QStringLiteral("Start"),
                                           du.Rect(5, 65, 50, 14));
    auto* calOpen = MakeButton<QRadioButton>(this, "IDC_CAL_OPEN", 1020, ModeCaption(MODE_CAL_OPEN),
                                             du.Rect(175, 25, 65, 10));
    auto* measure1 = MakeButton<QRadioButton>(
        this, "IDC_MEASURE_1", 1022, ModeCaption(MODE_MEASURE_1), du.Rect(175, 57, 70, 10));
    auto* measure2 = MakeButton<QRadioButton>(
        this, "IDC_MEASURE_2", 1023, ModeCaption(MODE_MEASURE_2), du.Rect(175, 67, 70, 10));
    stopButton_ = MakeButton<QPushButton>(this, "IDC_STOP", 1002, QStringLiteral("Stop"),
                                          du.Rect(60, 65, 50, 14));
    // Stop starts disabled; the start hook and StopMeasurement swap the enabled state of the two
    // buttons.
    stopButton_->setEnabled(false);
    okButton_ =
        MakeButton<QPushButton>(this, "IDOK", 1, QStringLiteral("OK"), du.Rect(115, 65, 50, 14));
    // As the default button, OK is pressed by Enter in a field, which runs accept and validates
    // every field.
    okButton_->setDefault(true);
    resistanceEdit_ = MakeEdit(this, "IDC_RESIST", 1004, du.Rect(5, 45, 50, 12));
    capacitanceEdit_ = MakeEdit(this, "IDC_CAPACIT", 1012, du.Rect(60, 45, 50, 12));
    inductanceEdit_ = MakeEdit(this, "IDC_INDUCT", 1005, du.Rect(115, 45, 50, 12));
    errEdit_ = MakeEdit(this, "IDC_ERR", 1014, du.Rect(175, 40, 45, 12));
    MakeLabel(this, QStringLiteral("R serial (Ohm)"), Qt::AlignHCenter, du.Rect(5, 4, 50, 9));
    MakeLabel(this, QStringLiteral("Rezist(Ohm)"), Qt::AlignHCenter, du.Rect(5, 35, 50, 10));
    MakeLabel(this, QStringLiteral("Induct (mH)"), Qt::AlignHCenter, du.Rect(110, 35, 55, 10));
    MakeLabel(this, QStringLiteral("Frequencies (Hz)"), Qt::AlignHCenter, du.Rect(60, 5, 105, 10));
    MakeLabel(this, QStringLiteral("Capacit (uF)"), Qt::AlignHCenter, du.Rect(60, 35, 45, 10));
    auto* workMode = new QGroupBox(QStringLiteral("Work Mode"), this);
    workMode->setGeometry(du.Rect(170, 5, 80, 75));
    workMode->lower();  // a frame behind the buttons it surrounds, never over them
    MakeLabel(this, QStringLiteral("Err"), Qt::AlignLeft | Qt::AlignVCenter,
              du.Rect(225, 40, 15, 12));
    reverseCheck_ = MakeButton<QCheckBox>(this, "IDC_REVERSE", 1025, QStringLiteral("Reverse Inp."),
                                          du.Rect(175, 85, 65, 8));

    // The mode texts were sized for a narrower font: each button may grow to the frame's inner
    // edge, and when even that is too narrow the frame and the dialog grow with it.
    const int innerEdge = du.X(247);
    // Worked case with X(247) = 371 and a button at x 263 that is 98 wide but wants 120: it grows
    // to min(120, 108) = 108 and overflow becomes 12. Then every listed button, the frame and the
    // dialog's width grow by 12.
    int overflow = 0;
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{calShort, calOpen, measure1,
                                                                      measure2, reverseCheck_}) {
        const int needed = b->sizeHint().width();
        b->resize(std::max(b->width(), std::min(needed, innerEdge - b->x())), b->height());
        // overflow keeps the largest shortfall over all five buttons, so one widening fits them
        // all.
        overflow = std::max(overflow, needed - b->width());
    }
    if (overflow > 0) {
        for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
                 calShort, calOpen, measure1, measure2, reverseCheck_}) {
            b->resize(b->width() + overflow, b->height());
        }
        workMode->resize(workMode->width() + overflow, workMode->height());
    }
    setFixedSize(du.X(257) + overflow, du.Y(101));

    // Results are editable but skipped by Tab; two of them take only digits from the keyboard.
    auto* digitsOnly = new DigitKeyFilter(this);
    for (QLineEdit* result : {resistanceEdit_, capacitanceEdit_, inductanceEdit_, errEdit_}) {
        result->setFocusPolicy(Qt::ClickFocus);
    }
    // Only resistance and inductance get the filter; capacitance and Err take any key.
    resistanceEdit_->installEventFilter(digitsOnly);
    inductanceEdit_->installEventFilter(digitsOnly);

    QWidget* chain[] = {seriesResistanceEdit_,
                        firstFrequencyEdit_,
                        secondFrequencyEdit_,
                        calShort,
                        startButton_,
                        calOpen,
                        measure1,
                        measure2,
                        stopButton_,
                        okButton_,
                        reverseCheck_};
    // Each call links one adjacent pair, so Tab follows the array from R serial to Reverse Input.
    for (std::size_t i = 1; i < std::size(chain); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }

    connect(startButton_, &QPushButton::clicked, this, &CLcrDialog::StartMeasurement);
    connect(stopButton_, &QPushButton::clicked, this, &CLcrDialog::StopMeasurement);
    connect(okButton_, &QPushButton::clicked, this, &CLcrDialog::accept);
    const std::pair<QRadioButton*, int> modes[] = {{calShort, MODE_CAL_SHORT},
                                                   {calOpen, MODE_CAL_OPEN},
                                                   {measure1, MODE_MEASURE_1},
                                                   {measure2, MODE_MEASURE_2}};
    for (const auto& [button, mode] : modes) {
        // The button switching off also emits toggled(false), which is ignored, so each choice
        // reaches the run once.
        connect(button, &QRadioButton::toggled, this, [this, m = mode](bool checked) {
            if (checked) {
                ChooseMode(m);
            }
        });
    }
    // Connected to clicked rather than toggled, so the setChecked in LoadSettings does not reach
    // the run a second time; only the user's clicks do.
    connect(reverseCheck_, &QCheckBox::clicked, this,
            [this](bool checked) { run_.SetReverseInput(checked ? 1 : 0); });

    // The window menu: Linux desktops give a dialog no system menu that Qt can extend, so the
    // same entries open from a right click anywhere on the dialog's background, and from
    // Alt+Space where the desktop leaves that key to the window.
    windowMenu_ = new QMenu(this);
    QAction* close = windowMenu_->addAction(QStringLiteral("&Close"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // Close goes through OnSysCommand like the other entries and ends in reject, which also stops
    // a running measurement.
    connect(close, &QAction::triggered, this, [this] { OnSysCommand(kCloseCommand); });
    windowMenu_->addSeparator();
    QAction* soundCard = windowMenu_->addAction(QStringLiteral("&Sound card..."));
    soundCard->setObjectName(QStringLiteral("IDM_SOUNDCARD"));
    soundCard->setData(kSoundCardCommand);
    connect(soundCard, &QAction::triggered, this, [this] { OnSysCommand(kSoundCardCommand); });
    QAction* readout = windowMenu_->addAction(QStringLiteral("&Precision readout..."));
    readout->setObjectName(QStringLiteral("IDM_READOUT"));
    readout->setData(kReadoutCommand);
    connect(readout, &QAction::triggered, this, [this] { OnSysCommand(kReadoutCommand); });
    QAction* sweep = windowMenu_->addAction(QStringLiteral("&Impedance sweep..."));
    sweep->setObjectName(QStringLiteral("IDM_SWEEP"));
    sweep->setData(kSweepCommand);
    connect(sweep, &QAction::triggered, this, [this] { OnSysCommand(kSweepCommand); });
    windowMenu_->addSeparator();
    QAction* about = windowMenu_->addAction(QStringLiteral("&About qx..."));
    about->setObjectName(QStringLiteral("IDM_ABOUTBOX"));
    about->setData(kAboutCommand);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(kAboutCommand); });
    // A key press has no pointer position, so the menu opens at the dialog's top-left corner.
    auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this);
    connect(menuKey, &QShortcut::activated, this,
            [this] { windowMenu_->popup(mapToGlobal(QPoint(0, 0))); });
}

// Copies the stored numbers into the shared values under their lock, then gives Reverse Input to
// the run and mirrors it on the check box. It also turns the stored sound card into the choice
// that Start uses.
void CLcrDialog::LoadSettings() {
    const DialogSettings stored = ReadDialogSettings(settings_);
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        values_.seriesResistance = stored.seriesResistance;
        values_.firstFrequency = stored.firstFrequency;
        values_.secondFrequency = stored.secondFrequency;
    }
    run_.SetReverseInput(stored.reverseInput);
    reverseCheck_->setChecked(stored.reverseInput != 0);
    soundCard_ = ChoiceFromStored(ReadSoundCard(settings_));
}

// Snapshots every value under the lock and fills the fields after releasing it, so the lock is
// never held while widgets update.
void CLcrDialog::LoadAllFields() {
    DisplayValues shown;
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        shown.seriesResistance = values_.seriesResistance;
        shown.resistance = values_.resistance;
        shown.inductance = values_.inductance;
        shown.firstFrequency = values_.firstFrequency;
        shown.secondFrequency = values_.secondFrequency;
        shown.capacitance = values_.capacitance;
        shown.errValue = values_.errValue;
    }
    PutFieldNumber(seriesResistanceEdit_, shown.seriesResistance);
    PutFieldNumber(resistanceEdit_, shown.resistance);
    PutFieldNumber(inductanceEdit_, shown.inductance);
    PutFieldNumber(firstFrequencyEdit_, shown.firstFrequency);
    PutFieldNumber(secondFrequencyEdit_, shown.secondFrequency);
    PutFieldNumber(capacitanceEdit_, shown.capacitance);
    PutFieldNumber(errEdit_, shown.errValue);
}

// Only the four results are rewritten, so the parameter fields the user may be editing are left
// alone on each refresh.
void CLcrDialog::LoadResultFields() {
    double resistance = 0.0, inductance = 0.0, capacitance = 0.0, err = 0.0;
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        resistance = values_.resistance;
        inductance = values_.inductance;
        capacitance = values_.capacitance;
        err = values_.errValue;
    }
    PutFieldNumber(resistanceEdit_, resistance);
    PutFieldNumber(inductanceEdit_, inductance);
    PutFieldNumber(capacitanceEdit_, capacitance);
    PutFieldNumber(errEdit_, err);
}

// Reads the fields in table order and stops at the first one that is not a number or is out of
// range, so that field keeps focus with its message. Each taken value is stored before its range
// check, so Start, which goes on after a failure, uses it as entered.
bool CLcrDialog::SaveFields() {
    struct Exchange {
        QLineEdit* field;
        // The DisplayValues member this field feeds.
        double DisplayValues::*value;
        double minimum, maximum;
        // Only R serial and the two frequencies are ranged; the result fields need only be
        // numbers.
        bool ranged;
    };
    // R serial is checked like the frequencies: a value outside what the store holds as shown
    // (a missing one shows as -0.001) would come back as another value at the next start.
    const Exchange order[] = {
        {seriesResistanceEdit_, &DisplayValues::seriesResistance, R_SERIAL_MIN_OHM,
         R_SERIAL_MAX_OHM, true},
        {resistanceEdit_, &DisplayValues::resistance, 0.0, 0.0, false},
        {inductanceEdit_, &DisplayValues::inductance, 0.0, 0.0, false},
        {firstFrequencyEdit_, &DisplayValues::firstFrequency, FIRST_FREQ_MIN_HZ, FIRST_FREQ_MAX_HZ,
         true},
        {secondFrequencyEdit_, &DisplayValues::secondFrequency, SECOND_FREQ_MIN_HZ,
         SECOND_FREQ_MAX_HZ, true},
        {capacitanceEdit_, &DisplayValues::capacitance, 0.0, 0.0, false},
        {errEdit_, &DisplayValues::errValue, 0.0, 0.0, false},
    };
    for (const Exchange& e : order) {
        double taken = 0.0;
        if (!TakeFieldNumber(e.field, taken)) {
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(values_.lock);
            values_.*e.value = taken;
        }
        if (e.ranged && !CheckFieldRange(e.field, taken, e.minimum, e.maximum)) {
            return false;
        }
    }
    return true;
}

void CLcrDialog::RequestRefresh() {
    // One posted refresh at a time: the audio thread never queues a backlog.
    if (refreshPending_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Queued to the dialog's thread, so only the UI thread ever touches the fields.
    QMetaObject::invokeMethod(
        this, [this] { RefreshNow(); }, Qt::QueuedConnection);
}

void CLcrDialog::RefreshNow() {
    // Cleared before the values are read, so a result that lands while the fields are being filled
    // posts a fresh refresh and is not lost.
    refreshPending_.store(false, std::memory_order_release);
    LoadResultFields();
    emit resultsRefreshed();
}

void CLcrDialog::OnSysCommand(unsigned id) {
    // Only the masked id is compared, so ids that differ only in their low four bits select the
    // same entry.
    if ((id & 0xFFF0u) == kAboutCommand) {
        // Modal: control returns here only when the about box closes.
        CAboutDialog about(this);
        about.exec();
    } else if ((id & 0xFFF0u) == kSoundCardCommand) {
        OpenSoundCard();
    } else if ((id & 0xFFF0u) == kReadoutCommand) {
        // Readout and sweep are only requested by signal; whatever is connected opens them.
        emit readoutRequested();
    } else if ((id & 0xFFF0u) == kSweepCommand) {
        emit sweepRequested();
    } else if ((id & 0xFFF0u) == kCloseCommand) {
        reject();
    }
}

// Right clicks that no child widget handles itself, such as on the background, open the window
// menu at the pointer.
void CLcrDialog::contextMenuEvent(QContextMenuEvent* event) {
    windowMenu_->popup(event->globalPos());
}

// mode is one of the four ids connected in BuildControls; the run gets it before the signal goes
// out.
void CLcrDialog::ChooseMode(int mode) {
    run_.SelectMode(static_cast<MeasureMode>(mode));
    emit workModeChosen(mode);
}

void CLcrDialog::StartMeasurement() {
    SaveFields();  // a failed field has shown its message; Start goes on with what was taken
    RunParameters parameters;
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        parameters.seriesResistance = values_.seriesResistance;
        parameters.firstFrequency = values_.firstFrequency;
        parameters.secondFrequency = values_.secondFrequency;
    }
    // Mode and Reverse Input are taken from the run, not from the widgets.
    parameters.mode = run_.Mode();
    parameters.reverseInput = run_.ReverseInput();
    // The first hook announces the series resistance being started with; the second swaps the
    // Start and Stop buttons.
    const StartHooks hooks{[this, r = parameters.seriesResistance] { emit measurementStarting(r); },
                           [this] {
                               stopButton_->setEnabled(true);
                               startButton_->setEnabled(false);
                           }};
    // Any failure has been told by the stream; the buttons show how far Start came.
    TellChoice(run_.Start(parameters, soundCard_, hooks));
    // A Start that left the run idle is announced as a stop, so linked windows see the run end as
    // they would after Stop.
    if (run_.State() == RunState::Idle) {
        emit measurementStopped();
    }
}

// Device notes are shown once per sound card choice, because goneDevicesTold_ is cleared only when
// OpenSoundCard takes a different choice. A refused choice is warned about at every Start.
void CLcrDialog::TellChoice(StartResult result) {
    if (!run_.ChoiceNotes().empty() && !goneDevicesTold_) {
        goneDevicesTold_ = true;
        QStringList lines;
        for (const std::string& note : run_.ChoiceNotes()) {
            lines << QString::fromStdString(note);
        }
        ShowWarning(lines.join(QLatin1Char('\n')));
    }
    if (result == StartResult::ChoiceUnavailable) {
        ShowWarning(QString::fromStdString(run_.ChoiceRefusal()) +
                    QStringLiteral(" Choose another rate or device in \"Sound card...\"."));
    }
}

void CLcrDialog::OpenSoundCard() {
    WaveSystem* system = run_.SoundSystem();
    // Without a sound system there is nothing to choose from, and the menu entry does nothing.
    if (system == nullptr) {
        return;
    }
    // The dialog is told whether a run is active.
    SoundCardDialog dialog(*system, soundCard_, run_.State() != RunState::Idle, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const StreamChoice chosen = dialog.Choice();
    // Only a changed choice re-arms the device notes; the choice is written to the store even when
    // it is unchanged.
    if (!(chosen == soundCard_)) {
        soundCard_ = chosen;
        goneDevicesTold_ = false;
    }
    // A failed write keeps the choice in memory, so it still applies to later Starts in this
    // session.
    if (WriteSoundCard(settings_, StoredFromChoice(soundCard_)) != CRegistrySettings::WRITE_OK) {
        ShowWarning(QStringLiteral(
            "The sound card choice could not be saved; it applies until qx is closed."));
    }
}

// The signal goes out even when nothing was running, because accept and reject call this whatever
// the run's state.
void CLcrDialog::StopMeasurement() {
    stopButton_->setEnabled(false);
    run_.Stop();
    startButton_->setEnabled(true);
    emit measurementStopped();
}

void CLcrDialog::OnStreamStalled() {
    if (!run_.TakeStall()) {
        return;  // told already, or stopped meanwhile
    }
    // Stopped through the same path as the Stop button before the warning, so the buttons and
    // listeners are settled while the message shows.
    StopMeasurement();
    ShowWarning(QStringLiteral(
        "The sound card stopped delivering sound, so the measurement has been stopped."));
}

// The run is stopped first, even when a field then fails and the dialog stays open. Only R serial,
// the frequencies and Reverse Input are written; the results are not stored.
void CLcrDialog::accept() {
    StopMeasurement();
    if (!SaveFields()) {
        return;  // the field's message has been shown; nothing is saved, the dialog stays
    }
    DialogSettings shown;
    {
        std::lock_guard<std::mutex> guard(values_.lock);
        shown.seriesResistance = values_.seriesResistance;
        shown.firstFrequency = values_.firstFrequency;
        shown.secondFrequency = values_.secondFrequency;
    }
    shown.reverseInput = run_.ReverseInput();
    WriteDialogSettings(settings_, shown);
    done(Accepted);
}

// Escape, the window's close button and the menu's Close all end here: the run stops and nothing
// is written to the store.
void CLcrDialog::reject() {
    StopMeasurement();
    done(Rejected);
}
