// QuilletComponent: the one kind of object the module hands to a host. It keeps the
// host's parameters, the Excel instance its commands start, and runs one command per
// Execute call, reporting through the host's notifier.
#pragma once

#include <string>

#include "component/host_events.h"
#include "excel/excel_session.h"
#include "quillet/plugin.h"
#include "table/data_table.h"
#include "table/option_map.h"
#include "table/text_conversion.h"

namespace quillet::component {

// Called with each component as its destruction begins, however it is destroyed (through
// DeleteClassInstance or by a host calling slot 0 itself), so that the module can forget
// it. Null: nothing is called.
using InstanceEndHook = void (*)(IPluginComponent* instance);
void SetInstanceEndHook(InstanceEndHook hook);

class QuilletComponent final : public IPluginComponent {
  QUILLET_IMPLEMENT_DTOR(QuilletComponent)

 public:
  QuilletComponent();
  ~QuilletComponent();
  QuilletComponent(const QuilletComponent&) = delete;
  QuilletComponent& operator=(const QuilletComponent&) = delete;

  const QuilletChar* GetName() override;
  const QuilletChar* GetVersion() override;
  bool SetParameter(const QuilletChar* name, const QuilletChar* value, int32_t kind) override;
  bool SetParameterString(const QuilletChar* text) override;
  const QuilletChar* GetInfoText() override;
  void Execute() override;
  void SetHostNotifier(HostNotifier* notifier) override;
  int32_t ReservedStatus() override;

  // The option's value when it is non-empty, else row 0 of the table column of that name.
  std::string ResolveParameter(const std::string& name) const;

  // Read access for the component's own checks.
  const std::string& WorkingDir() const { return workingDir; }
  const table::DataTable& Table() const { return table; }
  const table::OptionMap& Options() const { return options; }
  const table::WideText& ParameterText() const { return parameterText; }
  HostNotifier* Notifier() const { return notifier; }
  const excel::ExcelSession& Session() const { return session; }

 private:
  void StoreParameter(const table::WideText& name, const table::WideText& value, int32_t kind);
  void UpdateWorkingDir(const std::string& filename);
  // What the options ask of the operations of the job about to run.
  excel::JobSettings ReadJobSettings() const;

  std::string workingDir;
  table::DataTable table{"Column_"};
  table::OptionMap options;
  table::WideText componentName;
  table::WideText componentVersion;
  table::WideText parameterText;
  table::WideText infoText;
  HostNotifier* notifier = nullptr;
  HostEvents events{notifier};
  // excelApp, excelWorkbooks, excelWorkbook, excelSheet, excelRange and omittedArg.
  excel::ExcelSession session;
};

}  // namespace quillet::component
