<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AcdPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>ArrayEditWidget</name>
    <message>
        <source>ListEditWidget</source>
        <translation>ListEditWidget</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>+</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>向下移动</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>向上移动</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>恢复默认值</source>
        <translation>Restore defaults</translation>
    </message>
    <message>
        <source>⤴</source>
        <translation>⤴</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>╳</source>
        <translation>╳</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>√</source>
        <translation>√</translation>
    </message>
    <message>
        <source>kept as stored</source>
        <translation>kept as stored</translation>
    </message>
</context>
<context>
    <name>AttributeTemplateModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>Failed to write JSON</translation>
    </message>
    <message>
        <source>ToolTips</source>
        <translation>ToolTips</translation>
    </message>
    <message>
        <source>Default Values</source>
        <translation>Default Values</translation>
    </message>
    <message>
        <source>Only object can add child nodes</source>
        <translation>Only object can add child nodes</translation>
    </message>
    <message>
        <source>Failed to write file </source>
        <translation>Failed to write file </translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>saved %1</translation>
    </message>
</context>
<context>
    <name>AudioFilePage</name>
    <message>
        <source>添加目录</source>
        <translation>Add folder</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>Add file</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>试听</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>The file cannot be read.</source>
        <translation>The file cannot be read.</translation>
    </message>
    <message>
        <source>It is not a WAV file.</source>
        <translation>It is not a WAV file.</translation>
    </message>
    <message>
        <source>The header ends early.</source>
        <translation>The header ends early.</translation>
    </message>
    <message>
        <source>The format chunk is missing or too short.</source>
        <translation>The format chunk is missing or too short.</translation>
    </message>
    <message>
        <source>There is no data chunk.</source>
        <translation>There is no data chunk.</translation>
    </message>
    <message>
        <source>Compressed format (tag 65534, sub-format %1) is not supported.</source>
        <translation>Compressed format (tag 65534, sub-format %1) is not supported.</translation>
    </message>
    <message>
        <source>Compressed format (tag %1) is not supported.</source>
        <translation>Compressed format (tag %1) is not supported.</translation>
    </message>
    <message>
        <source>%1-bit samples of format tag %2 are not supported.</source>
        <translation>%1-bit samples of format tag %2 are not supported.</translation>
    </message>
    <message>
        <source>The file declares no channels.</source>
        <translation>The file declares no channels.</translation>
    </message>
    <message>
        <source>The sample rate %1 Hz is not supported.</source>
        <translation>The sample rate %1 Hz is not supported.</translation>
    </message>
    <message>
        <source>The converted prompt would be %1 bytes; the server stores at most %2 bytes.</source>
        <translation>The converted prompt would be %1 bytes; the server stores at most %2 bytes.</translation>
    </message>
    <message>
        <source>Converting %1 ...</source>
        <translation>Converting %1 ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>No audio output plays 8 kHz mono 16-bit samples.</source>
        <translation>No audio output plays 8 kHz mono 16-bit samples.</translation>
    </message>
    <message>
        <source>Playing %1 stopped: the audio output failed.</source>
        <translation>Playing %1 stopped: the audio output failed.</translation>
    </message>
    <message>
        <source>Playing %1</source>
        <translation>Playing %1</translation>
    </message>
    <message>
        <source>The same name directory exists!</source>
        <translation>The same name directory exists!</translation>
    </message>
    <message>
        <source> exist illegal character</source>
        <translation> exist illegal character</translation>
    </message>
</context>
<context>
    <name>Backup</name>
    <message>
        <source>unexpected reply</source>
        <translation>unexpected reply</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>export  cti_queue_dialer_task@template failed</source>
        <translation>export  cti_queue_dialer_task@template failed</translation>
    </message>
    <message>
        <source>export %1 failed</source>
        <translation>export %1 failed</translation>
    </message>
    <message>
        <source>write failed: %1</source>
        <translation>write failed: %1</translation>
    </message>
    <message>
        <source>not a table in the file</source>
        <translation>not a table in the file</translation>
    </message>
</context>
<context>
    <name>ChangeDiff</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>size</source>
        <translation>size</translation>
    </message>
    <message>
        <source>SHA-1</source>
        <translation>SHA-1</translation>
    </message>
    <message>
        <source>duration</source>
        <translation>duration</translation>
    </message>
    <message>
        <source>The value is not JSON.</source>
        <translation>The value is not JSON.</translation>
    </message>
    <message>
        <source>Masked: the value is not JSON and its template has secret members.</source>
        <translation>Masked: the value is not JSON and its template has secret members.</translation>
    </message>
    <message>
        <source>Nothing stored before or after.</source>
        <translation>Nothing stored before or after.</translation>
    </message>
    <message>
        <source>Created.</source>
        <translation>Created.</translation>
    </message>
    <message>
        <source>Deleted.</source>
        <translation>Deleted.</translation>
    </message>
    <message>
        <source>Unchanged.</source>
        <translation>Unchanged.</translation>
    </message>
    <message>
        <source>Only the layout changed (white space, member order or escapes).</source>
        <translation>Only the layout changed (white space, member order or escapes).</translation>
    </message>
    <message>
        <source>Changed.</source>
        <translation>Changed.</translation>
    </message>
    <message>
        <source>Members: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>Members: %1 added, %2 removed, %3 changed, %4 unchanged.</translation>
    </message>
    <message>
        <source>Binary: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>Binary: %1 added, %2 removed, %3 changed, %4 unchanged.</translation>
    </message>
    <message>
        <source>Lines: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>Lines: %1 added, %2 removed, %3 changed, %4 unchanged.</translation>
    </message>
</context>
<context>
    <name>ChangeModel</name>
    <message>
        <source>(whole value)</source>
        <translation>(whole value)</translation>
    </message>
    <message>
        <source>added</source>
        <translation>added</translation>
    </message>
    <message>
        <source>removed</source>
        <translation>removed</translation>
    </message>
    <message>
        <source>changed</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unchanged</translation>
    </message>
    <message>
        <source>%1, masked: a secret</source>
        <translation>%1, masked: a secret</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Line</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>Before</translation>
    </message>
    <message>
        <source>After</source>
        <translation>After</translation>
    </message>
</context>
<context>
    <name>ChangeView</name>
    <message>
        <source>Only changes</source>
        <translation>Only changes</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>copied %1 rows</source>
        <translation>copied %1 rows</translation>
    </message>
</context>
<context>
    <name>CheckUpdata</name>
    <message>
        <source>检查更新失败，请先检查网络设置！</source>
        <translation>Checking for updates failed; please check the network settings first.</translation>
    </message>
</context>
<context>
    <name>ConfigFileModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>Failed to write JSON</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>saved %1</translation>
    </message>
</context>
<context>
    <name>ConfigFilePage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>add brother node</source>
        <translation>add brother node</translation>
    </message>
    <message>
        <source>＋ brother</source>
        <translation>+ sibling</translation>
    </message>
    <message>
        <source>add child node</source>
        <translation>add child node</translation>
    </message>
    <message>
        <source>+ child</source>
        <translation>+ child</translation>
    </message>
    <message>
        <source>del current node</source>
        <translation>del current node</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>XML</source>
        <translation>XML</translation>
    </message>
    <message>
        <source>提交XML</source>
        <translation>Submit XML</translation>
    </message>
</context>
<context>
    <name>ConfigFileXml</name>
    <message>
        <source>Cannot convert to XML: </source>
        <translation>Cannot convert to XML: </translation>
    </message>
    <message>
        <source>&quot;%1&quot; holds a character that XML cannot carry</source>
        <translation>&quot;%1&quot; holds a character that XML cannot carry</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid attribute name (element %2)</source>
        <translation>&quot;%1&quot; is not a valid attribute name (element %2)</translation>
    </message>
    <message>
        <source>the nodes are nested deeper than %1 levels</source>
        <translation>the nodes are nested deeper than %1 levels</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid element name</source>
        <translation>&quot;%1&quot; is not a valid element name</translation>
    </message>
</context>
<context>
    <name>ConsolePage</name>
    <message>
        <source>执行超时 (秒, 1-30)</source>
        <translation>Timeout (seconds, 1-30)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> s</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>reloadxml</source>
        <translation>reloadxml</translation>
    </message>
    <message>
        <source>reloadacl</source>
        <translation>reloadacl</translation>
    </message>
    <message>
        <source>sip</source>
        <translation>sip</translation>
    </message>
    <message>
        <source>log</source>
        <translation>log</translation>
    </message>
    <message>
        <source>clean</source>
        <translation>clean</translation>
    </message>
    <message>
        <source>LogLevel:</source>
        <translation>LogLevel:</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>Debug</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>Critical</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>Alert</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>Console</translation>
    </message>
    <message>
        <source>Expire:</source>
        <translation>Expire:</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>Filter:</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>name</source>
        <translation>name</translation>
    </message>
    <message>
        <source>data</source>
        <translation>data</translation>
    </message>
    <message>
        <source>type</source>
        <translation>type</translation>
    </message>
    <message>
        <source>state</source>
        <translation>state</translation>
    </message>
    <message>
        <source>in-use</source>
        <translation>in-use</translation>
    </message>
    <message>
        <source>info</source>
        <translation>info</translation>
    </message>
    <message>
        <source>user</source>
        <translation>user</translation>
    </message>
    <message>
        <source>reg</source>
        <translation>reg</translation>
    </message>
    <message>
        <source>unreg</source>
        <translation>unreg</translation>
    </message>
    <message>
        <source>killgw</source>
        <translation>killgw</translation>
    </message>
    <message>
        <source>rescan</source>
        <translation>rescan</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>restart</translation>
    </message>
</context>
<context>
    <name>DescriptorTreeModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>Failed to write JSON</translation>
    </message>
    <message>
        <source>Nothing was added: the document would nest deeper than %1 levels, more than can be stored.</source>
        <translation>Nothing was added: the document would nest deeper than %1 levels, more than can be stored.</translation>
    </message>
</context>
<context>
    <name>DialplanContextPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>Disabled</translation>
    </message>
    <message>
        <source>-&gt;</source>
        <translation>-&gt;</translation>
    </message>
    <message>
        <source>&lt;-</source>
        <translation>&lt;-</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>已启用</source>
        <translation>Enabled</translation>
    </message>
</context>
<context>
    <name>DialplanExtensionModel</name>
    <message>
        <source>Failed to read redis</source>
        <translation>Failed to read redis</translation>
    </message>
    <message>
        <source>Nothing was added: %1 would nest deeper than %2 levels, more than can be stored.</source>
        <translation>Nothing was added: %1 would nest deeper than %2 levels, more than can be stored.</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> cause:</translation>
    </message>
    <message>
        <source>name</source>
        <translation>name</translation>
    </message>
    <message>
        <source>field or application</source>
        <translation>field or application</translation>
    </message>
    <message>
        <source>expression or data</source>
        <translation>expression or data</translation>
    </message>
    <message>
        <source>description</source>
        <translation>description</translation>
    </message>
    <message>
        <source>Unexpected %1 value: shown read-only and kept as stored</source>
        <translation>Unexpected %1 value: shown read-only and kept as stored</translation>
    </message>
    <message>
        <source>Equality &lt;condition wday=&quot;1&quot;&gt;
Range &lt;condition wday=&quot;2-4&quot;&gt;
List &lt;condition wday=&quot;1,4&quot;&gt;
Combination &lt;condition wday=&quot;1-3,7&quot;&gt;
The range operation can be used on times and dates as well &lt;condition time-of-day=&quot;08:00:00-09:00:00&quot;&gt;
The range operator for dates is &quot;~&quot;, not &quot;-&quot; &lt;condition date-time=&quot;2010-10-01 00:00:01~2010-10-15 23:59:59&quot;&gt;</source>
        <translation>Equality &lt;condition wday=&quot;1&quot;&gt;
Range &lt;condition wday=&quot;2-4&quot;&gt;
List &lt;condition wday=&quot;1,4&quot;&gt;
Combination &lt;condition wday=&quot;1-3,7&quot;&gt;
The range operation can be used on times and dates as well &lt;condition time-of-day=&quot;08:00:00-09:00:00&quot;&gt;
The range operator for dates is &quot;~&quot;, not &quot;-&quot; &lt;condition date-time=&quot;2010-10-01 00:00:01~2010-10-15 23:59:59&quot;&gt;</translation>
    </message>
    <message>
        <source>*** Regex ***</source>
        <translation>*** Regex ***</translation>
    </message>
    <message>
        <source>*** Caller Profile ***</source>
        <translation>*** Caller Profile ***</translation>
    </message>
    <message>
        <source>*** Built In ***</source>
        <translation>*** Built In ***</translation>
    </message>
    <message>
        <source>*** Channel Variables ***</source>
        <translation>*** Channel Variables ***</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>saved %1</translation>
    </message>
</context>
<context>
    <name>DialplanExtensionPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>export</source>
        <translation>export</translation>
    </message>
    <message>
        <source>import</source>
        <translation>import</translation>
    </message>
    <message>
        <source>＋ brother condition</source>
        <translation>+ sibling condition</translation>
    </message>
    <message>
        <source>+ child condition</source>
        <translation>+ child condition</translation>
    </message>
    <message>
        <source>＋ regex</source>
        <translation>+ regex</translation>
    </message>
    <message>
        <source>＋ action</source>
        <translation>+ action</translation>
    </message>
    <message>
        <source>＋ anti-action</source>
        <translation>+ anti-action</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>continue</source>
        <translation>continue</translation>
    </message>
</context>
<context>
    <name>DocumentWrite</name>
    <message>
        <source>%1 was deleted by someone else since it was read. Your version is still shown here and was not written.

Write your version (creating %1 again)?</source>
        <translation>%1 was deleted by someone else since it was read. Your version is still shown here and was not written.

Write your version (creating %1 again)?</translation>
    </message>
    <message>
        <source>%1 was changed by someone else since it was read. Your version is still shown here and was not written.

Write your version over it? What is stored now would be lost; answer No and select %1 again to see it.</source>
        <translation>%1 was changed by someone else since it was read. Your version is still shown here and was not written.

Write your version over it? What is stored now would be lost; answer No and select %1 again to see it.</translation>
    </message>
    <message>
        <source>%1 keeps being changed by someone else; your version was not written.</source>
        <translation>%1 keeps being changed by someone else; your version was not written.</translation>
    </message>
</context>
<context>
    <name>ExtenPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
</context>
<context>
    <name>FlowPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>GatewayPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
</context>
<context>
    <name>GeneralAttributeDelegate</name>
    <message>
        <source>Restore default values</source>
        <translation>Restore default values</translation>
    </message>
    <message>
        <source>not among the candidates</source>
        <translation>not among the candidates</translation>
    </message>
</context>
<context>
    <name>GeneralAttributeModel</name>
    <message>
        <source>%1 was changed meanwhile; it has been read again.</source>
        <translation>%1 was changed meanwhile; it has been read again.</translation>
    </message>
    <message>
        <source>%1 was changed by someone else. Nothing was written; it has been read again.</source>
        <translation>%1 was changed by someone else. Nothing was written; it has been read again.</translation>
    </message>
    <message>
        <source>Failed to write JSON</source>
        <translation>Failed to write JSON</translation>
    </message>
    <message>
        <source>Failed to write redis</source>
        <translation>Failed to write redis</translation>
    </message>
    <message>
        <source>%1 was changed by someone else in a way this edit cannot be applied to. Nothing was written; it has been read again.</source>
        <translation>%1 was changed by someone else in a way this edit cannot be applied to. Nothing was written; it has been read again.</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> cause:</translation>
    </message>
    <message>
        <source>%1 was deleted by someone else. Nothing was written.</source>
        <translation>%1 was deleted by someone else. Nothing was written.</translation>
    </message>
    <message>
        <source>unsaved: the write failed</source>
        <translation>unsaved: the write failed</translation>
    </message>
    <message>
        <source>&lt;unknown&gt;</source>
        <translation>&lt;unknown&gt;</translation>
    </message>
    <message>
        <source>Can&apos;t find a name</source>
        <translation>Can&apos;t find a name</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>saved %1</translation>
    </message>
</context>
<context>
    <name>ImportExportPage</name>
    <message>
        <source>放音文件</source>
        <translation>Audio prompts</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>分机</source>
        <translation>Extensions</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateways</translation>
    </message>
    <message>
        <source>拨号方案和呼叫路由</source>
        <translation>Dialplans and call routing</translation>
    </message>
    <message>
        <source>线路和线路组</source>
        <translation>Lines and line groups</translation>
    </message>
    <message>
        <source>排队</source>
        <translation>Queues</translation>
    </message>
    <message>
        <source>队列外呼</source>
        <translation>Queue dialer</translation>
    </message>
    <message>
        <source>定时外呼</source>
        <translation>Scheduled dialer</translation>
    </message>
    <message>
        <source>话术流程</source>
        <translation>Call scripts</translation>
    </message>
    <message>
        <source>实时质检</source>
        <translation>Real-time quality control</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>Configuration files</translation>
    </message>
    <message>
        <source>配置模板</source>
        <translation>Configuration templates</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>先清除配置</source>
        <translation>Clear the configuration first</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>导入号码归属地数据库</source>
        <translation>Import number location database</translation>
    </message>
</context>
<context>
    <name>KeyModel</name>
    <message>
        <source>exec redis command failed</source>
        <translation>exec redis command failed</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> cause:</translation>
    </message>
    <message>
        <source>%1 already existed</source>
        <translation>%1 already existed</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 does not exist</translation>
    </message>
</context>
<context>
    <name>LicenseAgreementDlg</name>
    <message>
        <source>TavrelCTI接口客户端</source>
        <translation>TavrelCTI Interface Client</translation>
    </message>
</context>
<context>
    <name>LicenseAgreementDlgClass</name>
    <message>
        <source>用户使用协议</source>
        <translation>User agreement</translation>
    </message>
    <message>
        <source>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body&gt;
&lt;h2 align=&quot;center&quot;&gt;软件用户使用协议&lt;/h2&gt;
&lt;p&gt;本协议是您（以下称“用户”）与full_provider（以下简称“short_provider”）之间就使用本软件所订立的协议。请您在安装、复制或使用本软件之前仔细阅读本协议的全部条款。您点击“接受”即表示您已阅读、理解并同意受本协议约束；如您不同意本协议的任何条款，请点击“拒绝”并停止使用本软件。&lt;/p&gt;
&lt;h3&gt;一、授权范围&lt;/h3&gt;
&lt;p&gt;1. short_provider授予用户一项非独占、不可转让的使用许可，用户可在其管理的服务器及工作站上安装和使用本软件，用于维护short_provider呼叫中心系统的配置。&lt;/p&gt;
&lt;p&gt;2. 用户不得对本软件进行反向工程、反向编译或反汇编，不得出租、出售或以其他方式向第三方提供本软件，法律另有规定的除外。&lt;/p&gt;
&lt;h3&gt;二、用户的责任&lt;/h3&gt;
&lt;p&gt;1. 本软件可直接修改呼叫中心系统的运行配置。用户应妥善保管登录所用的服务器地址、密码及SSH账号，并对使用本软件所进行的一切操作承担责任。&lt;/p&gt;
&lt;p&gt;2. 用户在修改、导入或删除配置之前应自行做好数据备份。因误操作、未备份或密码泄露所造成的损失，由用户自行承担。&lt;/p&gt;
&lt;h3&gt;三、信息收集&lt;/h3&gt;
&lt;p&gt;为向用户提供版本更新提示，本软件在启动主窗口时会向short_provider的更新服务发送产品名称、版本号、操作系统名称、主机名、机器标识及开机时间。上述信息仅用于判断是否存在可用的更新，不包含用户的配置数据或密码。&lt;/p&gt;
&lt;h3&gt;四、免责声明&lt;/h3&gt;
&lt;p&gt;本软件按“现状”提供。在法律允许的最大范围内，full_provider不对本软件的适用性、无错误或不间断运行作任何明示或默示的保证，亦不对因使用或无法使用本软件而产生的任何间接损失承担责任。&lt;/p&gt;
&lt;h3&gt;五、协议的变更与终止&lt;/h3&gt;
&lt;p&gt;1. short_provider有权在必要时修订本协议，修订后的协议随软件新版本一并发布。&lt;/p&gt;
&lt;p&gt;2. 如用户违反本协议的任何条款，short_provider有权终止用户的使用许可，用户应立即删除本软件的全部副本。&lt;/p&gt;
&lt;h3&gt;六、其他&lt;/h3&gt;
&lt;p&gt;本协议的订立、执行和解释均适用中华人民共和国法律。因本协议产生的争议，双方应友好协商解决；协商不成的，任何一方均可向full_provider所在地有管辖权的人民法院提起诉讼。&lt;/p&gt;
&lt;p align=&quot;right&quot;&gt;full_provider&lt;/p&gt;
&lt;/body&gt;&lt;/html&gt;
</source>
        <translation>&lt;!DOCTYPE HTML PUBLIC &quot;-//W3C//DTD HTML 4.0//EN&quot; &quot;http://www.w3.org/TR/REC-html40/strict.dtd&quot;&gt;
&lt;html&gt;&lt;head&gt;&lt;meta name=&quot;qrichtext&quot; content=&quot;1&quot; /&gt;&lt;style type=&quot;text/css&quot;&gt;
p, li { white-space: pre-wrap; }
&lt;/style&gt;&lt;/head&gt;&lt;body&gt;
&lt;h2 align=&quot;center&quot;&gt;Software User Agreement&lt;/h2&gt;
&lt;p&gt;This agreement is made between you (the &quot;User&quot;) and full_provider (&quot;short_provider&quot;) on the use of this software. Please read all of its terms carefully before installing, copying or using the software. By clicking &quot;Accept&quot; you confirm that you have read and understood this agreement and agree to be bound by it; if you do not agree to any of its terms, click &quot;Decline&quot; and stop using the software.&lt;/p&gt;
&lt;h3&gt;1. Scope of the licence&lt;/h3&gt;
&lt;p&gt;1. short_provider grants the User a non-exclusive, non-transferable licence to install and use the software on the servers and workstations the User administers, for maintaining the configuration of short_provider call-centre systems.&lt;/p&gt;
&lt;p&gt;2. Except where the law provides otherwise, the User shall not reverse engineer, decompile or disassemble the software, nor rent, sell or otherwise provide it to third parties.&lt;/p&gt;
&lt;h3&gt;2. The User&apos;s responsibilities&lt;/h3&gt;
&lt;p&gt;1. The software changes the running configuration of the call-centre system directly. The User shall keep the server addresses, passwords and SSH accounts used to log in safe, and is responsible for every operation carried out with the software.&lt;/p&gt;
&lt;p&gt;2. The User shall back up the data before changing, importing or deleting configuration. Losses caused by mistakes, missing backups or disclosed passwords are borne by the User.&lt;/p&gt;
&lt;h3&gt;3. Information collected&lt;/h3&gt;
&lt;p&gt;To tell the User about new versions, the software sends the product name, version, operating system name, host name, machine identifier and boot time to short_provider&apos;s update service when the main window opens. This information is used only to find out whether an update is available and contains no configuration data or passwords of the User.&lt;/p&gt;
&lt;h3&gt;4. Disclaimer&lt;/h3&gt;
&lt;p&gt;The software is provided &quot;as is&quot;. To the fullest extent permitted by law, full_provider gives no express or implied warranty that the software is fit for a purpose or runs without errors or interruptions, and is not liable for any indirect loss arising from the use of, or inability to use, the software.&lt;/p&gt;
&lt;h3&gt;5. Changes and termination&lt;/h3&gt;
&lt;p&gt;1. short_provider may revise this agreement when necessary; a revised agreement is published with a new version of the software.&lt;/p&gt;
&lt;p&gt;2. If the User breaches any term of this agreement, short_provider may terminate the User&apos;s licence, and the User shall delete every copy of the software at once.&lt;/p&gt;
&lt;h3&gt;6. Miscellaneous&lt;/h3&gt;
&lt;p&gt;This agreement is made, performed and interpreted under the laws of the People&apos;s Republic of China. Disputes arising from it shall be settled through friendly negotiation; failing that, either party may bring a lawsuit before the competent people&apos;s court where full_provider is located.&lt;/p&gt;
&lt;p align=&quot;right&quot;&gt;full_provider&lt;/p&gt;
&lt;/body&gt;&lt;/html&gt;
</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>Do not show again</translation>
    </message>
    <message>
        <source>接受</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>Decline</translation>
    </message>
</context>
<context>
    <name>LineGroupPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>LinePage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>redis</source>
        <translation>redis</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>6379</source>
        <translation>6379</translation>
    </message>
    <message>
        <source>DB:</source>
        <translation>DB:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>SSH tunnel</source>
        <translation>SSH tunnel</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>Remember Password</translation>
    </message>
    <message>
        <source>ssh</source>
        <translation>ssh</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
    <message>
        <source>Pot:</source>
        <translation>Pot:</translation>
    </message>
    <message>
        <source>22</source>
        <translation>22</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>The system&apos;s credential store is not available, so passwords cannot be remembered.
cause: %1</source>
        <translation>The system&apos;s credential store is not available, so passwords cannot be remembered.
cause: %1</translation>
    </message>
    <message>
        <source>The server name &quot;%1&quot; contains &quot;/&quot; or &quot;\&quot;; a server is a host name or an address.</source>
        <translation>The server name &quot;%1&quot; contains &quot;/&quot; or &quot;\&quot;; a server is a host name or an address.</translation>
    </message>
    <message>
        <source>please input</source>
        <translation>please input</translation>
    </message>
    <message>
        <source>Start PLINK failed command %1</source>
        <translation>Start PLINK failed command %1</translation>
    </message>
    <message>
        <source>PLINK Abort</source>
        <translation>PLINK Abort</translation>
    </message>
    <message>
        <source>ssh wrong password</source>
        <translation>ssh wrong password</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>Unknown cause of error</source>
        <translation>Unknown cause of error</translation>
    </message>
    <message>
        <source>redis connect failed</source>
        <translation>redis connect failed</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>User:</translation>
    </message>
    <message>
        <source>ACL user (optional)</source>
        <translation>ACL user (optional)</translation>
    </message>
    <message>
        <source>Sentinel</source>
        <translation>Sentinel</translation>
    </message>
    <message>
        <source>sentinel</source>
        <translation>sentinel</translation>
    </message>
    <message>
        <source>Sentinels:</source>
        <translation>Sentinels:</translation>
    </message>
    <message>
        <source>host:port host:port ...</source>
        <translation>host:port host:port ...</translation>
    </message>
    <message>
        <source>Master name:</source>
        <translation>Master name:</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>(optional)</translation>
    </message>
    <message>
        <source>Redis fail-over: master &quot;%1&quot; is now %2</source>
        <translation>Redis fail-over: master &quot;%1&quot; is now %2</translation>
    </message>
    <message>
        <source>Sentinel and the SSH tunnel cannot be used together: the sentinels name the master by its own address, which the tunnel does not forward. Turn one of them off.</source>
        <translation>Sentinel and the SSH tunnel cannot be used together: the sentinels name the master by its own address, which the tunnel does not forward. Turn one of them off.</translation>
    </message>
    <message>
        <source>Sentinel: %1</source>
        <translation>Sentinel: %1</translation>
    </message>
</context>
<context>
    <name>OrvaneWidget</name>
    <message>
        <source>Orvane - TavrelCTI接口客户端</source>
        <translation>Orvane - TavrelCTI Interface Client</translation>
    </message>
    <message>
        <source>FS:</source>
        <translation>FS:</translation>
    </message>
    <message>
        <source>⟳</source>
        <translation>⟳</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System information</translation>
    </message>
    <message>
        <source>运维调试</source>
        <translation>Operations and debugging</translation>
    </message>
    <message>
        <source>放音文件</source>
        <translation>Audio prompts</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>Configuration files</translation>
    </message>
    <message>
        <source>基础配置</source>
        <translation>Basic configuration</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>Gateways</translation>
    </message>
    <message>
        <source>分机</source>
        <translation>Extensions</translation>
    </message>
    <message>
        <source>拨号方案</source>
        <translation>Dialplans</translation>
    </message>
    <message>
        <source>呼叫路由</source>
        <translation>Call routing</translation>
    </message>
    <message>
        <source>呼叫中心</source>
        <translation>Call centre</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>Lines</translation>
    </message>
    <message>
        <source>线路组</source>
        <translation>Line groups</translation>
    </message>
    <message>
        <source>排队</source>
        <translation>Queues</translation>
    </message>
    <message>
        <source>队列外呼[母版]</source>
        <translation>Queue dialer [master]</translation>
    </message>
    <message>
        <source>队列外呼[主机]</source>
        <translation>Queue dialer [host]</translation>
    </message>
    <message>
        <source>队列外呼</source>
        <translation>Queue dialer</translation>
    </message>
    <message>
        <source>定时外呼</source>
        <translation>Scheduled dialer</translation>
    </message>
    <message>
        <source>机器人</source>
        <translation>Robot</translation>
    </message>
    <message>
        <source>话术流程</source>
        <translation>Call scripts</translation>
    </message>
    <message>
        <source>实时质检</source>
        <translation>Real-time quality control</translation>
    </message>
    <message>
        <source>配置模板</source>
        <translation>Configuration templates</translation>
    </message>
    <message>
        <source>分机模板</source>
        <translation>Extension template</translation>
    </message>
    <message>
        <source>SIP模板</source>
        <translation>SIP template</translation>
    </message>
    <message>
        <source>网关模板</source>
        <translation>Gateway template</translation>
    </message>
    <message>
        <source>线路模板</source>
        <translation>Line template</translation>
    </message>
    <message>
        <source>线路组模板</source>
        <translation>Line group template</translation>
    </message>
    <message>
        <source>排队模板</source>
        <translation>Queue template</translation>
    </message>
    <message>
        <source>队列呼叫模板</source>
        <translation>Queue dialer template</translation>
    </message>
    <message>
        <source>定时呼叫模板</source>
        <translation>Scheduled dialer template</translation>
    </message>
    <message>
        <source>实时质检模板</source>
        <translation>Real-time quality control template</translation>
    </message>
    <message>
        <source>CTI配置模板</source>
        <translation>CTI configuration template</translation>
    </message>
    <message>
        <source>导入导出</source>
        <translation>Import and export</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>About</translation>
    </message>
    <message>
        <source>TavrelCTI接口客户端</source>
        <translation>TavrelCTI Interface Client</translation>
    </message>
    <message>
        <source>Conversion of %1 cancelled; nothing was stored.</source>
        <translation>Conversion of %1 cancelled; nothing was stored.</translation>
    </message>
    <message>
        <source>The prompt %1 is empty (it held only silence): there is nothing to play.</source>
        <translation>The prompt %1 is empty (it held only silence): there is nothing to play.</translation>
    </message>
    <message>
        <source>Failed to write %1: %2</source>
        <translation>Failed to write %1: %2</translation>
    </message>
    <message>
        <source>Failed to connect redis cause:%1</source>
        <translation>Failed to connect redis cause:%1</translation>
    </message>
    <message>
        <source>Exporting to %1</source>
        <translation>Exporting to %1</translation>
    </message>
    <message>
        <source>%1 of %2 fields</source>
        <translation>%1 of %2 fields</translation>
    </message>
    <message>
        <source>export cancelled, %1 not written</source>
        <translation>export cancelled, %1 not written</translation>
    </message>
    <message>
        <source>exported %1 tables, %2 fields to %3</source>
        <translation>exported %1 tables, %2 fields to %3</translation>
    </message>
    <message>
        <source>Importing %1</source>
        <translation>Importing %1</translation>
    </message>
    <message>
        <source>imported %1 tables, %2 fields from %3</source>
        <translation>imported %1 tables, %2 fields from %3</translation>
    </message>
    <message>
        <source>import cancelled: </source>
        <translation>import cancelled: </translation>
    </message>
    <message>
        <source>Import cancelled.</source>
        <translation>Import cancelled.</translation>
    </message>
    <message>
        <source>import incomplete: </source>
        <translation>import incomplete: </translation>
    </message>
    <message>
        <source>The import did not write everything.</source>
        <translation>The import did not write everything.</translation>
    </message>
    <message>
        <source>%1 of %2 bytes</source>
        <translation>%1 of %2 bytes</translation>
    </message>
    <message>
        <source>cancelled: </source>
        <translation>cancelled: </translation>
    </message>
    <message>
        <source>%1 exists. Replace it with the one in the file?</source>
        <translation>%1 exists. Replace it with the one in the file?</translation>
    </message>
    <message>
        <source>%1 holds bytes that are not UTF-8 text, so it is shown read-only (undecodable bytes as replacement characters).</source>
        <translation>%1 holds bytes that are not UTF-8 text, so it is shown read-only (undecodable bytes as replacement characters).</translation>
    </message>
    <message>
        <source>Host %1</source>
        <translation>Host %1</translation>
    </message>
    <message>
        <source>Host %1, command: %2</source>
        <translation>Host %1, command: %2</translation>
    </message>
    <message>
        <source>killAll stops every gateway of %1,Are you sure to execute?</source>
        <translation>killAll stops every gateway of %1,Are you sure to execute?</translation>
    </message>
    <message>
        <source>Do you delete this node and child nodes?</source>
        <translation>Do you delete this node and child nodes?</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a list of extension names, so it cannot be edited here.</source>
        <translation>%1 holds %2, which is not a list of extension names, so it cannot be edited here.</translation>
    </message>
    <message>
        <source>it no longer exists</source>
        <translation>it no longer exists</translation>
    </message>
    <message>
        <source>its record is not a JSON object</source>
        <translation>its record is not a JSON object</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>%1 could not be read: %2</translation>
    </message>
    <message>
        <source>The host %1 could not be read (%2); no host is selected.</source>
        <translation>The host %1 could not be read (%2); no host is selected.</translation>
    </message>
    <message>
        <source>filename</source>
        <translation>filename</translation>
    </message>
    <message>
        <source>filemtime</source>
        <translation>filemtime</translation>
    </message>
    <message>
        <source>filesize</source>
        <translation>filesize</translation>
    </message>
    <message>
        <source>please input dir name:</source>
        <translation>please input dir name:</translation>
    </message>
    <message>
        <source>wave file(*.wav)</source>
        <translation>wave file(*.wav)</translation>
    </message>
    <message>
        <source>Failed to format file!
</source>
        <translation>Failed to format file!
</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>rename</translation>
    </message>
    <message>
        <source>file name:</source>
        <translation>file name:</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the folder %1 ?</source>
        <translation>Are you sure you want to delete the folder %1 ?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the file %1 ?</source>
        <translation>Are you sure you want to delete the file %1 ?</translation>
    </message>
    <message>
        <source>data error!</source>
        <translation>data error!</translation>
    </message>
    <message>
        <source>read redis failed!</source>
        <translation>read redis failed!</translation>
    </message>
    <message>
        <source>read redis failed! cause:</source>
        <translation>read redis failed! cause:</translation>
    </message>
    <message>
        <source>json file(*.json)</source>
        <translation>json file(*.json)</translation>
    </message>
    <message>
        <source>An existing configuration will be replaced or deleted. Are you sure you want to continue?</source>
        <translation>An existing configuration will be replaced or deleted. Are you sure you want to continue?</translation>
    </message>
    <message>
        <source>load json file failed</source>
        <translation>load json file failed</translation>
    </message>
    <message>
        <source>Version mismatch</source>
        <translation>Version mismatch</translation>
    </message>
    <message>
        <source>text file(*.txt)</source>
        <translation>text file(*.txt)</translation>
    </message>
    <message>
        <source>paragraph:%1 succeed:%2</source>
        <translation>paragraph:%1 succeed:%2</translation>
    </message>
    <message>
        <source>请先选择要导出的拨号方案</source>
        <translation>Select the dialplan to export first.</translation>
    </message>
    <message>
        <source>export cti_dialplan_extension failed</source>
        <translation>export cti_dialplan_extension failed</translation>
    </message>
    <message>
        <source>Failed to write %1</source>
        <translation>Failed to write %1</translation>
    </message>
    <message>
        <source>读取文件失败</source>
        <translation>The file could not be read.</translation>
    </message>
    <message>
        <source>版本不匹配</source>
        <translation>Version mismatch</translation>
    </message>
    <message>
        <source>格式不正确</source>
        <translation>The format is not valid.</translation>
    </message>
    <message>
        <source>请选择要导入的名字：</source>
        <translation>Choose the name to import:</translation>
    </message>
    <message>
        <source>Failed to read redis cause:</source>
        <translation>Failed to read redis cause:</translation>
    </message>
    <message>
        <source>Are you sure to delete %1 ?</source>
        <translation>Are you sure to delete %1 ?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete %1?</source>
        <translation>Are you sure you want to delete %1?</translation>
    </message>
    <message>
        <source>wait exec result timeout</source>
        <translation>wait exec result timeout</translation>
    </message>
    <message>
        <source>redis error</source>
        <translation>redis error</translation>
    </message>
    <message>
        <source>regAll</source>
        <translation>regAll</translation>
    </message>
    <message>
        <source>unregAll</source>
        <translation>unregAll</translation>
    </message>
    <message>
        <source>killAll</source>
        <translation>killAll</translation>
    </message>
    <message>
        <source>rescan</source>
        <translation>rescan</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>restart</translation>
    </message>
    <message>
        <source>Restart will hangup call,Are you sure to execute?</source>
        <translation>Restart will hangup call,Are you sure to execute?</translation>
    </message>
    <message>
        <source>reg</source>
        <translation>reg</translation>
    </message>
    <message>
        <source>unreg</source>
        <translation>unreg</translation>
    </message>
    <message>
        <source>kill</source>
        <translation>kill</translation>
    </message>
    <message>
        <source>does not exist</source>
        <translation>does not exist</translation>
    </message>
    <message>
        <source>Replace with defaults</source>
        <translation>Replace with defaults</translation>
    </message>
    <message>
        <source>internal</source>
        <translation>internal</translation>
    </message>
    <message>
        <source>external</source>
        <translation>external</translation>
    </message>
    <message>
        <source>查找参数</source>
        <translation>Find parameter</translation>
    </message>
    <message>
        <source>%1 no longer exists</source>
        <translation>%1 no longer exists</translation>
    </message>
    <message>
        <source>Replace %1 with the template&apos;s defaults? What it holds now is lost.</source>
        <translation>Replace %1 with the template&apos;s defaults? What it holds now is lost.</translation>
    </message>
    <message>
        <source>JSON格式错误</source>
        <translation>Invalid JSON</translation>
    </message>
    <message>
        <source>不是有效的话术流程文件</source>
        <translation>Not a valid call script file</translation>
    </message>
    <message>
        <source>flow name:</source>
        <translation>flow name:</translation>
    </message>
    <message>
        <source>HGETALL cti_host fail</source>
        <translation>HGETALL cti_host fail</translation>
    </message>
    <message>
        <source>redisPublish failed</source>
        <translation>redisPublish failed</translation>
    </message>
    <message numerus="yes">
        <source>Stored %1 (%n bytes).</source>
        <translation>
            <numerusform>Stored %1 (%n byte).</numerusform>
            <numerusform>Stored %1 (%n bytes).</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n entries not stored: %1</source>
        <translation>
            <numerusform>%n entry not stored: %1</numerusform>
            <numerusform>%n entries not stored: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>added %1</source>
        <translation>added %1</translation>
    </message>
    <message>
        <source>uploaded %1</source>
        <translation>uploaded %1</translation>
    </message>
    <message>
        <source>deleted %1</source>
        <translation>deleted %1</translation>
    </message>
    <message>
        <source>%1 was not deleted completely: %2</source>
        <translation>%1 was not deleted completely: %2</translation>
    </message>
    <message numerus="yes">
        <source>exported %n tables to %1</source>
        <translation>
            <numerusform>exported %n table to %1</numerusform>
            <numerusform>exported %n tables to %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n tables from %1</source>
        <translation>
            <numerusform>imported %n table from %1</numerusform>
            <numerusform>imported %n tables from %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n entries from %1</source>
        <translation>
            <numerusform>imported %n entry from %1</numerusform>
            <numerusform>imported %n entries from %1</numerusform>
        </translation>
    </message>
    <message>
        <source>exported %1 to %2</source>
        <translation>exported %1 to %2</translation>
    </message>
    <message>
        <source>imported %1 from %2</source>
        <translation>imported %1 from %2</translation>
    </message>
    <message>
        <source>%1 is not well-formed XML: line %2, column %3: %4

Submit it anyway?</source>
        <translation>%1 is not well-formed XML: line %2, column %3: %4

Submit it anyway?</translation>
    </message>
    <message>
        <source>submitted %1</source>
        <translation>submitted %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>notified config@%1 of %2</source>
        <translation>notified config@%1 of %2</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 on %2</translation>
    </message>
</context>
<context>
    <name>PlinkTunnel</name>
    <message>
        <source>the SSH password does not fit into a pipe</source>
        <translation>the SSH password does not fit into a pipe</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The credential store did not answer within %1 seconds.</source>
        <translation>The credential store did not answer within %1 seconds.</translation>
    </message>
    <message>
        <source>%1 does not exist (any more): nothing to show.</source>
        <translation>%1 does not exist (any more): nothing to show.</translation>
    </message>
    <message>
        <source>%1 holds text that is not JSON (%2), so it cannot be edited here.</source>
        <translation>%1 holds text that is not JSON (%2), so it cannot be edited here.</translation>
    </message>
    <message>
        <source>%1 holds JSON this program cannot read without changing it (a number beyond the double range or nesting deeper than 2048 levels), so it cannot be edited here.</source>
        <translation>%1 holds JSON this program cannot read without changing it (a number beyond the double range or nesting deeper than 2048 levels), so it cannot be edited here.</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a JSON array, so it cannot be edited here.</source>
        <translation>%1 holds %2, which is not a JSON array, so it cannot be edited here.</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a JSON object, so it cannot be edited here.</source>
        <translation>%1 holds %2, which is not a JSON object, so it cannot be edited here.</translation>
    </message>
    <message>
        <source>%1 could not be read from redis.</source>
        <translation>%1 could not be read from redis.</translation>
    </message>
    <message>
        <source>%1 could not be read from redis: %2</source>
        <translation>%1 could not be read from redis: %2</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> and %1 more</translation>
    </message>
    <message>
        <source>%1: not in the file, deleted</source>
        <translation>%1: not in the file, deleted</translation>
    </message>
    <message>
        <source>%1: not in the file, unchanged</source>
        <translation>%1: not in the file, unchanged</translation>
    </message>
    <message>
        <source>%1: not imported, the stored table is unchanged</source>
        <translation>%1: not imported, the stored table is unchanged</translation>
    </message>
    <message>
        <source>%1: cancelled, the stored table is unchanged</source>
        <translation>%1: cancelled, the stored table is unchanged</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>not connected</translation>
    </message>
    <message>
        <source>no field</source>
        <translation>no field</translation>
    </message>
    <message>
        <source>Failed to write redis</source>
        <translation>Failed to write redis</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> cause:</translation>
    </message>
    <message numerus="yes">
        <source>%1: replaced, %Ln fields</source>
        <translation>
            <numerusform>%1: replaced, %Ln field</numerusform>
            <numerusform>%1: replaced, %Ln fields</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 of %Ln fields written</source>
        <translation>
            <numerusform>%1: %2 of %Ln field written</numerusform>
            <numerusform>%1: %2 of %Ln fields written</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %Ln fields not written: %1</source>
        <translation>
            <numerusform>; %Ln field not written: %1</numerusform>
            <numerusform>; %Ln fields not written: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %Ln members skipped (not text or not Base64): %1</source>
        <translation>
            <numerusform>; %Ln member skipped (not text or not Base64): %1</numerusform>
            <numerusform>; %Ln members skipped (not text or not Base64): %1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (this user may not run the server-side script every write of this program uses, EVALSHA/EVAL: nothing was written)</source>
        <translation>%1 (this user may not run the server-side script every write of this program uses, EVALSHA/EVAL: nothing was written)</translation>
    </message>
    <message>
        <source>NOPERM this user may not change this field (HSET/HDEL refused; nothing was written): %1</source>
        <translation>NOPERM this user may not change this field (HSET/HDEL refused; nothing was written): %1</translation>
    </message>
</context>
<context>
    <name>QProgressDialog</name>
    <message>
        <source>Stopping…</source>
        <translation>Stopping…</translation>
    </message>
</context>
<context>
    <name>QcGroupPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
</context>
<context>
    <name>QueueDialerPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
</context>
<context>
    <name>ScheduleDialerPage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
</context>
<context>
    <name>SipProfilePage</name>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
</context>
<context>
    <name>TemplatePage</name>
    <message>
        <source>add brother node</source>
        <translation>add brother node</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>+</translation>
    </message>
    <message>
        <source>add child node</source>
        <translation>add child node</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>del current node</source>
        <translation>del current node</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
</context>
<context>
    <name>TestAutoDialDialog</name>
    <message>
        <source>TestAutoDialDialog</source>
        <translation>TestAutoDialDialog</translation>
    </message>
    <message>
        <source>被叫号码：</source>
        <translation>Called number:</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>呼叫时间：</source>
        <translation>Call time:</translation>
    </message>
    <message>
        <source>yyyy-MM-dd hh:mm:ss</source>
        <translation>yyyy-MM-dd hh:mm:ss</translation>
    </message>
    <message>
        <source>过期时间：</source>
        <translation>Expiry time:</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>变量名</source>
        <translation>Variable name</translation>
    </message>
    <message>
        <source>变量值</source>
        <translation>Variable value</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>text file (*.txt)</source>
        <translation>text file (*.txt)</translation>
    </message>
    <message>
        <source>count:%1 succeed:%2</source>
        <translation>count:%1 succeed:%2</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> cause:</translation>
    </message>
</context>
</TS>
