#include "app/host_binding.h"

#include "platform/core/clock.h"
#include "platform/core/key_source.h"
#include "platform/core/port_io.h"
#include "platform/core/program_end.h"
#include "platform/core/screen_presenter.h"
#include "platform/core/text_screen.h"
#include "platform/host/host_session.h"
#include "shell/startup.h"

namespace app {

void RunHostConsole() {
  const host::HostSeams seams = host::OpenHostSession();
  platform::BindClock(seams.clock);
  platform::BindKeySource(seams.keys);
  platform::BindScreenPresenter(seams.presenter);
  platform::BindProgramTerminator(seams.terminator);
  platform::BindPortIo(seams.portIo);

  platform::InitTextScreen();
  RunConsole();
}

}  // namespace app
