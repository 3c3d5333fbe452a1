<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>AcdPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>ArrayEditWidget</name>
    <message>
        <source>ListEditWidget</source>
        <translation>列表编辑</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>＋</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>－</source>
        <translation>－</translation>
    </message>
    <message>
        <source>向下移动</source>
        <translation>向下移动</translation>
    </message>
    <message>
        <source>∨</source>
        <translation>∨</translation>
    </message>
    <message>
        <source>向上移动</source>
        <translation>向上移动</translation>
    </message>
    <message>
        <source>∧</source>
        <translation>∧</translation>
    </message>
    <message>
        <source>恢复默认值</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>⤴</source>
        <translation>⤴</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>╳</source>
        <translation>╳</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>√</source>
        <translation>√</translation>
    </message>
    <message>
        <source>kept as stored</source>
        <translation>保持存储的原值</translation>
    </message>
</context>
<context>
    <name>AttributeTemplateModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>写入JSON失败</translation>
    </message>
    <message>
        <source>ToolTips</source>
        <translation>提示信息</translation>
    </message>
    <message>
        <source>Default Values</source>
        <translation>默认值</translation>
    </message>
    <message>
        <source>Only object can add child nodes</source>
        <translation>只有对象可以添加子节点</translation>
    </message>
    <message>
        <source>Failed to write file </source>
        <translation>写入文件失败：</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>已保存 %1</translation>
    </message>
</context>
<context>
    <name>AudioFilePage</name>
    <message>
        <source>添加目录</source>
        <translation>添加目录</translation>
    </message>
    <message>
        <source>添加文件</source>
        <translation>添加文件</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>试听</source>
        <translation>试听</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>The file cannot be read.</source>
        <translation>无法读取该文件。</translation>
    </message>
    <message>
        <source>It is not a WAV file.</source>
        <translation>这不是WAV文件。</translation>
    </message>
    <message>
        <source>The header ends early.</source>
        <translation>文件头不完整。</translation>
    </message>
    <message>
        <source>The format chunk is missing or too short.</source>
        <translation>格式块缺失或过短。</translation>
    </message>
    <message>
        <source>There is no data chunk.</source>
        <translation>没有数据块。</translation>
    </message>
    <message>
        <source>Compressed format (tag 65534, sub-format %1) is not supported.</source>
        <translation>不支持压缩格式（标记 65534，子格式 %1）。</translation>
    </message>
    <message>
        <source>Compressed format (tag %1) is not supported.</source>
        <translation>不支持压缩格式（标记 %1）。</translation>
    </message>
    <message>
        <source>%1-bit samples of format tag %2 are not supported.</source>
        <translation>不支持格式标记 %2 的 %1 位采样。</translation>
    </message>
    <message>
        <source>The file declares no channels.</source>
        <translation>文件未声明任何声道。</translation>
    </message>
    <message>
        <source>The sample rate %1 Hz is not supported.</source>
        <translation>不支持 %1 Hz 的采样率。</translation>
    </message>
    <message>
        <source>The converted prompt would be %1 bytes; the server stores at most %2 bytes.</source>
        <translation>转换后的放音文件为 %1 字节，服务器最多只能保存 %2 字节。</translation>
    </message>
    <message>
        <source>Converting %1 ...</source>
        <translation>正在转换 %1 ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>No audio output plays 8 kHz mono 16-bit samples.</source>
        <translation>没有可播放 8 kHz 单声道 16 位采样的音频输出设备。</translation>
    </message>
    <message>
        <source>Playing %1 stopped: the audio output failed.</source>
        <translation>%1 播放已停止：音频输出出错。</translation>
    </message>
    <message>
        <source>Playing %1</source>
        <translation>正在播放 %1</translation>
    </message>
    <message>
        <source>The same name directory exists!</source>
        <translation>同名目录已存在！</translation>
    </message>
    <message>
        <source> exist illegal character</source>
        <translation> 含有非法字符</translation>
    </message>
</context>
<context>
    <name>Backup</name>
    <message>
        <source>unexpected reply</source>
        <translation>意外的应答</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>export  cti_queue_dialer_task@template failed</source>
        <translation>导出 cti_queue_dialer_task@template 失败</translation>
    </message>
    <message>
        <source>export %1 failed</source>
        <translation>导出 %1 失败</translation>
    </message>
    <message>
        <source>write failed: %1</source>
        <translation>写入失败：%1</translation>
    </message>
    <message>
        <source>not a table in the file</source>
        <translation>文件中不是一张表</translation>
    </message>
</context>
<context>
    <name>ChangeDiff</name>
    <message>
        <source>%1 bytes</source>
        <translation>%1 字节</translation>
    </message>
    <message>
        <source>size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>SHA-1</source>
        <translation>SHA-1</translation>
    </message>
    <message>
        <source>duration</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>The value is not JSON.</source>
        <translation>该值不是 JSON。</translation>
    </message>
    <message>
        <source>Masked: the value is not JSON and its template has secret members.</source>
        <translation>已屏蔽：该值不是 JSON，且其模板含有保密成员。</translation>
    </message>
    <message>
        <source>Nothing stored before or after.</source>
        <translation>修改前后均无存储内容。</translation>
    </message>
    <message>
        <source>Created.</source>
        <translation>已创建。</translation>
    </message>
    <message>
        <source>Deleted.</source>
        <translation>已删除。</translation>
    </message>
    <message>
        <source>Unchanged.</source>
        <translation>未改变。</translation>
    </message>
    <message>
        <source>Only the layout changed (white space, member order or escapes).</source>
        <translation>仅格式改变（空白、成员顺序或转义）。</translation>
    </message>
    <message>
        <source>Changed.</source>
        <translation>已改变。</translation>
    </message>
    <message>
        <source>Members: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>成员：新增 %1，删除 %2，修改 %3，未变 %4。</translation>
    </message>
    <message>
        <source>Binary: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>二进制：新增 %1，删除 %2，修改 %3，未变 %4。</translation>
    </message>
    <message>
        <source>Lines: %1 added, %2 removed, %3 changed, %4 unchanged.</source>
        <translation>行：新增 %1，删除 %2，修改 %3，未变 %4。</translation>
    </message>
</context>
<context>
    <name>ChangeModel</name>
    <message>
        <source>(whole value)</source>
        <translation>（整个值）</translation>
    </message>
    <message>
        <source>added</source>
        <translation>新增</translation>
    </message>
    <message>
        <source>removed</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>changed</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>未变</translation>
    </message>
    <message>
        <source>%1, masked: a secret</source>
        <translation>%1，已屏蔽：保密内容</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>行</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Before</source>
        <translation>修改前</translation>
    </message>
    <message>
        <source>After</source>
        <translation>修改后</translation>
    </message>
</context>
<context>
    <name>ChangeView</name>
    <message>
        <source>Only changes</source>
        <translation>仅显示变化</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>copied %1 rows</source>
        <translation>已复制 %1 行</translation>
    </message>
</context>
<context>
    <name>CheckUpdata</name>
    <message>
        <source>检查更新失败，请先检查网络设置！</source>
        <translation>检查更新失败，请先检查网络设置！</translation>
    </message>
</context>
<context>
    <name>ConfigFileModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>写入JSON失败</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>已保存 %1</translation>
    </message>
</context>
<context>
    <name>ConfigFilePage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>add brother node</source>
        <translation>添加同级节点</translation>
    </message>
    <message>
        <source>＋ brother</source>
        <translation>＋ 同级</translation>
    </message>
    <message>
        <source>add child node</source>
        <translation>添加子节点</translation>
    </message>
    <message>
        <source>+ child</source>
        <translation>＋ 子节点</translation>
    </message>
    <message>
        <source>del current node</source>
        <translation>删除当前节点</translation>
    </message>
    <message>
        <source>－</source>
        <translation>－</translation>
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
        <translation>提交XML</translation>
    </message>
</context>
<context>
    <name>ConfigFileXml</name>
    <message>
        <source>Cannot convert to XML: </source>
        <translation>无法转换为XML：</translation>
    </message>
    <message>
        <source>&quot;%1&quot; holds a character that XML cannot carry</source>
        <translation>“%1”含有XML无法表示的字符</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid attribute name (element %2)</source>
        <translation>“%1”不是有效的属性名（元素 %2）</translation>
    </message>
    <message>
        <source>the nodes are nested deeper than %1 levels</source>
        <translation>节点嵌套超过 %1 层</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a valid element name</source>
        <translation>“%1”不是有效的元素名</translation>
    </message>
</context>
<context>
    <name>ConsolePage</name>
    <message>
        <source>执行超时 (秒, 1-30)</source>
        <translation>执行超时 (秒, 1-30)</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>执行</source>
        <translation>执行</translation>
    </message>
    <message>
        <source>reloadxml</source>
        <translation>重载XML</translation>
    </message>
    <message>
        <source>reloadacl</source>
        <translation>重载ACL</translation>
    </message>
    <message>
        <source>sip</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>clean</source>
        <translation>清屏</translation>
    </message>
    <message>
        <source>LogLevel:</source>
        <translation>日志级别：</translation>
    </message>
    <message>
        <source>Debug</source>
        <translation>调试</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>通知</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Critical</source>
        <translation>严重</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>警报</translation>
    </message>
    <message>
        <source>Console</source>
        <translation>控制台</translation>
    </message>
    <message>
        <source>Expire:</source>
        <translation>有效期：</translation>
    </message>
    <message>
        <source>Filter:</source>
        <translation>过滤：</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>data</source>
        <translation>数据</translation>
    </message>
    <message>
        <source>type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>state</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>in-use</source>
        <translation>使用中</translation>
    </message>
    <message>
        <source>info</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>user</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>reg</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>unreg</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>killgw</source>
        <translation>断开网关</translation>
    </message>
    <message>
        <source>rescan</source>
        <translation>重新扫描</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>重启</translation>
    </message>
</context>
<context>
    <name>DescriptorTreeModel</name>
    <message>
        <source>Failed to write JSON</source>
        <translation>写入JSON失败</translation>
    </message>
    <message>
        <source>Nothing was added: the document would nest deeper than %1 levels, more than can be stored.</source>
        <translation>未添加任何内容：文档嵌套将超过 %1 层，超出可保存的范围。</translation>
    </message>
</context>
<context>
    <name>DialplanContextPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>未启用</source>
        <translation>未启用</translation>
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
        <translation>已启用</translation>
    </message>
</context>
<context>
    <name>DialplanExtensionModel</name>
    <message>
        <source>Failed to read redis</source>
        <translation>读取Redis失败</translation>
    </message>
    <message>
        <source>Nothing was added: %1 would nest deeper than %2 levels, more than can be stored.</source>
        <translation>未添加任何内容：%1 的嵌套将超过 %2 层，超出可保存的范围。</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> 原因：</translation>
    </message>
    <message>
        <source>name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>field or application</source>
        <translation>字段或应用</translation>
    </message>
    <message>
        <source>expression or data</source>
        <translation>表达式或数据</translation>
    </message>
    <message>
        <source>description</source>
        <translation>描述</translation>
    </message>
    <message>
        <source>Unexpected %1 value: shown read-only and kept as stored</source>
        <translation>意外的 %1 值：只读显示，保持存储的原值</translation>
    </message>
    <message>
        <source>Equality &lt;condition wday=&quot;1&quot;&gt;
Range &lt;condition wday=&quot;2-4&quot;&gt;
List &lt;condition wday=&quot;1,4&quot;&gt;
Combination &lt;condition wday=&quot;1-3,7&quot;&gt;
The range operation can be used on times and dates as well &lt;condition time-of-day=&quot;08:00:00-09:00:00&quot;&gt;
The range operator for dates is &quot;~&quot;, not &quot;-&quot; &lt;condition date-time=&quot;2010-10-01 00:00:01~2010-10-15 23:59:59&quot;&gt;</source>
        <translation>等于 &lt;condition wday=&quot;1&quot;&gt;
范围 &lt;condition wday=&quot;2-4&quot;&gt;
列表 &lt;condition wday=&quot;1,4&quot;&gt;
组合 &lt;condition wday=&quot;1-3,7&quot;&gt;
时间和日期同样可以使用范围 &lt;condition time-of-day=&quot;08:00:00-09:00:00&quot;&gt;
日期的范围符号是“~”而不是“-” &lt;condition date-time=&quot;2010-10-01 00:00:01~2010-10-15 23:59:59&quot;&gt;</translation>
    </message>
    <message>
        <source>*** Regex ***</source>
        <translation>*** 正则 ***</translation>
    </message>
    <message>
        <source>*** Caller Profile ***</source>
        <translation>*** 主叫信息 ***</translation>
    </message>
    <message>
        <source>*** Built In ***</source>
        <translation>*** 内置条件 ***</translation>
    </message>
    <message>
        <source>*** Channel Variables ***</source>
        <translation>*** 通道变量 ***</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>已保存 %1</translation>
    </message>
</context>
<context>
    <name>DialplanExtensionPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>＋ brother condition</source>
        <translation>＋ 同级条件</translation>
    </message>
    <message>
        <source>+ child condition</source>
        <translation>＋ 子条件</translation>
    </message>
    <message>
        <source>＋ regex</source>
        <translation>＋ regex</translation>
    </message>
    <message>
        <source>＋ action</source>
        <translation>＋ action</translation>
    </message>
    <message>
        <source>＋ anti-action</source>
        <translation>＋ anti-action</translation>
    </message>
    <message>
        <source>－</source>
        <translation>－</translation>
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
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>DocumentWrite</name>
    <message>
        <source>%1 was deleted by someone else since it was read. Your version is still shown here and was not written.

Write your version (creating %1 again)?</source>
        <translation>%1 在读取之后已被他人删除。您的版本仍显示在这里，尚未写入。

要写入您的版本（重新创建 %1）吗？</translation>
    </message>
    <message>
        <source>%1 was changed by someone else since it was read. Your version is still shown here and was not written.

Write your version over it? What is stored now would be lost; answer No and select %1 again to see it.</source>
        <translation>%1 在读取之后已被他人修改。您的版本仍显示在这里，尚未写入。

要用您的版本覆盖吗？当前存储的内容将会丢失；选择“否”后重新选择 %1 即可查看。</translation>
    </message>
    <message>
        <source>%1 keeps being changed by someone else; your version was not written.</source>
        <translation>%1 不断被他人修改，您的版本没有写入。</translation>
    </message>
</context>
<context>
    <name>ExtenPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
</context>
<context>
    <name>FlowPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>GatewayPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
</context>
<context>
    <name>GeneralAttributeDelegate</name>
    <message>
        <source>Restore default values</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>not among the candidates</source>
        <translation>不在候选值中</translation>
    </message>
</context>
<context>
    <name>GeneralAttributeModel</name>
    <message>
        <source>%1 was changed meanwhile; it has been read again.</source>
        <translation>%1 已被他人修改，已重新读取。</translation>
    </message>
    <message>
        <source>%1 was changed by someone else. Nothing was written; it has been read again.</source>
        <translation>%1 已被他人修改。没有写入任何内容，已重新读取。</translation>
    </message>
    <message>
        <source>Failed to write JSON</source>
        <translation>写入JSON失败</translation>
    </message>
    <message>
        <source>Failed to write redis</source>
        <translation>写入Redis失败</translation>
    </message>
    <message>
        <source>%1 was changed by someone else in a way this edit cannot be applied to. Nothing was written; it has been read again.</source>
        <translation>%1 已被他人修改，本次编辑无法应用。没有写入任何内容，已重新读取。</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> 原因：</translation>
    </message>
    <message>
        <source>%1 was deleted by someone else. Nothing was written.</source>
        <translation>%1 已被他人删除。没有写入任何内容。</translation>
    </message>
    <message>
        <source>unsaved: the write failed</source>
        <translation>未保存：写入失败</translation>
    </message>
    <message>
        <source>&lt;unknown&gt;</source>
        <translation>&lt;未知&gt;</translation>
    </message>
    <message>
        <source>Can&apos;t find a name</source>
        <translation>找不到名称</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>saved %1</source>
        <translation>已保存 %1</translation>
    </message>
</context>
<context>
    <name>ImportExportPage</name>
    <message>
        <source>放音文件</source>
        <translation>放音文件</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>分机</source>
        <translation>分机</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>拨号方案和呼叫路由</source>
        <translation>拨号方案和呼叫路由</translation>
    </message>
    <message>
        <source>线路和线路组</source>
        <translation>线路和线路组</translation>
    </message>
    <message>
        <source>排队</source>
        <translation>排队</translation>
    </message>
    <message>
        <source>队列外呼</source>
        <translation>队列外呼</translation>
    </message>
    <message>
        <source>定时外呼</source>
        <translation>定时外呼</translation>
    </message>
    <message>
        <source>话术流程</source>
        <translation>话术流程</translation>
    </message>
    <message>
        <source>实时质检</source>
        <translation>实时质检</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>配置模板</source>
        <translation>配置模板</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>先清除配置</source>
        <translation>先清除配置</translation>
    </message>
    <message>
        <source>导入</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>导入号码归属地数据库</source>
        <translation>导入号码归属地数据库</translation>
    </message>
</context>
<context>
    <name>KeyModel</name>
    <message>
        <source>exec redis command failed</source>
        <translation>执行Redis命令失败</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> 原因：</translation>
    </message>
    <message>
        <source>%1 already existed</source>
        <translation>%1 已存在</translation>
    </message>
    <message>
        <source>%1 does not exist</source>
        <translation>%1 不存在</translation>
    </message>
</context>
<context>
    <name>LicenseAgreementDlg</name>
    <message>
        <source>TavrelCTI接口客户端</source>
        <translation>TavrelCTI接口客户端</translation>
    </message>
</context>
<context>
    <name>LicenseAgreementDlgClass</name>
    <message>
        <source>用户使用协议</source>
        <translation>用户使用协议</translation>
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
</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>不再提示</translation>
    </message>
    <message>
        <source>接受</source>
        <translation>接受</translation>
    </message>
    <message>
        <source>拒绝</source>
        <translation>拒绝</translation>
    </message>
</context>
<context>
    <name>LineGroupPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>升级</source>
        <translation>升级</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>LinePage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>Login</name>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>redis</source>
        <translation>Redis</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>服务器：</translation>
    </message>
    <message>
        <source>Port:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>6379</source>
        <translation>6379</translation>
    </message>
    <message>
        <source>DB:</source>
        <translation>数据库：</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>SSH tunnel</source>
        <translation>SSH隧道</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>ssh</source>
        <translation>SSH</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>服务器</translation>
    </message>
    <message>
        <source>Pot:</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>22</source>
        <translation>22</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>The system&apos;s credential store is not available, so passwords cannot be remembered.
cause: %1</source>
        <translation>系统的凭据存储不可用，无法记住密码。
原因：%1</translation>
    </message>
    <message>
        <source>The server name &quot;%1&quot; contains &quot;/&quot; or &quot;\&quot;; a server is a host name or an address.</source>
        <translation>服务器名“%1”含有“/”或“\”；服务器应为主机名或地址。</translation>
    </message>
    <message>
        <source>please input</source>
        <translation>请输入</translation>
    </message>
    <message>
        <source>Start PLINK failed command %1</source>
        <translation>启动PLINK失败，命令：%1</translation>
    </message>
    <message>
        <source>PLINK Abort</source>
        <translation>PLINK已中止</translation>
    </message>
    <message>
        <source>ssh wrong password</source>
        <translation>SSH密码错误</translation>
    </message>
    <message>
        <source>unknown error</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>Unknown cause of error</source>
        <translation>未知的错误原因</translation>
    </message>
    <message>
        <source>redis connect failed</source>
        <translation>连接Redis失败</translation>
    </message>
    <message>
        <source>User:</source>
        <translation>用户：</translation>
    </message>
    <message>
        <source>ACL user (optional)</source>
        <translation>ACL用户（可选）</translation>
    </message>
    <message>
        <source>Sentinel</source>
        <translation>哨兵</translation>
    </message>
    <message>
        <source>sentinel</source>
        <translation>哨兵</translation>
    </message>
    <message>
        <source>Sentinels:</source>
        <translation>哨兵：</translation>
    </message>
    <message>
        <source>host:port host:port ...</source>
        <translation>主机:端口 主机:端口 ...</translation>
    </message>
    <message>
        <source>Master name:</source>
        <translation>主节点名：</translation>
    </message>
    <message>
        <source>(optional)</source>
        <translation>（可选）</translation>
    </message>
    <message>
        <source>Redis fail-over: master &quot;%1&quot; is now %2</source>
        <translation>Redis故障转移：主节点“%1”现在是 %2</translation>
    </message>
    <message>
        <source>Sentinel and the SSH tunnel cannot be used together: the sentinels name the master by its own address, which the tunnel does not forward. Turn one of them off.</source>
        <translation>哨兵和SSH隧道不能同时使用：哨兵给出的是主节点自己的地址，隧道不会转发它。请关闭其中之一。</translation>
    </message>
    <message>
        <source>Sentinel: %1</source>
        <translation>哨兵：%1</translation>
    </message>
</context>
<context>
    <name>OrvaneWidget</name>
    <message>
        <source>Orvane - TavrelCTI接口客户端</source>
        <translation>Orvane - TavrelCTI接口客户端</translation>
    </message>
    <message>
        <source>FS:</source>
        <translation>主机：</translation>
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
        <translation>系统信息</translation>
    </message>
    <message>
        <source>运维调试</source>
        <translation>运维调试</translation>
    </message>
    <message>
        <source>放音文件</source>
        <translation>放音文件</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>配置文件</translation>
    </message>
    <message>
        <source>基础配置</source>
        <translation>基础配置</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>网关</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>分机</source>
        <translation>分机</translation>
    </message>
    <message>
        <source>拨号方案</source>
        <translation>拨号方案</translation>
    </message>
    <message>
        <source>呼叫路由</source>
        <translation>呼叫路由</translation>
    </message>
    <message>
        <source>呼叫中心</source>
        <translation>呼叫中心</translation>
    </message>
    <message>
        <source>线路</source>
        <translation>线路</translation>
    </message>
    <message>
        <source>线路组</source>
        <translation>线路组</translation>
    </message>
    <message>
        <source>排队</source>
        <translation>排队</translation>
    </message>
    <message>
        <source>队列外呼[母版]</source>
        <translation>队列外呼[母版]</translation>
    </message>
    <message>
        <source>队列外呼[主机]</source>
        <translation>队列外呼[主机]</translation>
    </message>
    <message>
        <source>队列外呼</source>
        <translation>队列外呼</translation>
    </message>
    <message>
        <source>定时外呼</source>
        <translation>定时外呼</translation>
    </message>
    <message>
        <source>机器人</source>
        <translation>机器人</translation>
    </message>
    <message>
        <source>话术流程</source>
        <translation>话术流程</translation>
    </message>
    <message>
        <source>实时质检</source>
        <translation>实时质检</translation>
    </message>
    <message>
        <source>配置模板</source>
        <translation>配置模板</translation>
    </message>
    <message>
        <source>分机模板</source>
        <translation>分机模板</translation>
    </message>
    <message>
        <source>SIP模板</source>
        <translation>SIP模板</translation>
    </message>
    <message>
        <source>网关模板</source>
        <translation>网关模板</translation>
    </message>
    <message>
        <source>线路模板</source>
        <translation>线路模板</translation>
    </message>
    <message>
        <source>线路组模板</source>
        <translation>线路组模板</translation>
    </message>
    <message>
        <source>排队模板</source>
        <translation>排队模板</translation>
    </message>
    <message>
        <source>队列呼叫模板</source>
        <translation>队列呼叫模板</translation>
    </message>
    <message>
        <source>定时呼叫模板</source>
        <translation>定时呼叫模板</translation>
    </message>
    <message>
        <source>实时质检模板</source>
        <translation>实时质检模板</translation>
    </message>
    <message>
        <source>CTI配置模板</source>
        <translation>CTI配置模板</translation>
    </message>
    <message>
        <source>导入导出</source>
        <translation>导入导出</translation>
    </message>
    <message>
        <source>关于我们</source>
        <translation>关于我们</translation>
    </message>
    <message>
        <source>TavrelCTI接口客户端</source>
        <translation>TavrelCTI接口客户端</translation>
    </message>
    <message>
        <source>Conversion of %1 cancelled; nothing was stored.</source>
        <translation>已取消 %1 的转换，没有保存任何内容。</translation>
    </message>
    <message>
        <source>The prompt %1 is empty (it held only silence): there is nothing to play.</source>
        <translation>放音文件 %1 是空的（只含静音），没有可播放的内容。</translation>
    </message>
    <message>
        <source>Failed to write %1: %2</source>
        <translation>写入 %1 失败：%2</translation>
    </message>
    <message>
        <source>Failed to connect redis cause:%1</source>
        <translation>连接Redis失败，原因：%1</translation>
    </message>
    <message>
        <source>Exporting to %1</source>
        <translation>正在导出到 %1</translation>
    </message>
    <message>
        <source>%1 of %2 fields</source>
        <translation>%1 / %2 个字段</translation>
    </message>
    <message>
        <source>export cancelled, %1 not written</source>
        <translation>导出已取消，未写入 %1</translation>
    </message>
    <message>
        <source>exported %1 tables, %2 fields to %3</source>
        <translation>已导出 %1 张表、%2 个字段到 %3</translation>
    </message>
    <message>
        <source>Importing %1</source>
        <translation>正在导入 %1</translation>
    </message>
    <message>
        <source>imported %1 tables, %2 fields from %3</source>
        <translation>已从 %3 导入 %1 张表、%2 个字段</translation>
    </message>
    <message>
        <source>import cancelled: </source>
        <translation>导入已取消：</translation>
    </message>
    <message>
        <source>Import cancelled.</source>
        <translation>导入已取消。</translation>
    </message>
    <message>
        <source>import incomplete: </source>
        <translation>导入不完整：</translation>
    </message>
    <message>
        <source>The import did not write everything.</source>
        <translation>导入没有写入全部内容。</translation>
    </message>
    <message>
        <source>%1 of %2 bytes</source>
        <translation>%1 / %2 字节</translation>
    </message>
    <message>
        <source>cancelled: </source>
        <translation>已取消：</translation>
    </message>
    <message>
        <source>%1 exists. Replace it with the one in the file?</source>
        <translation>%1 已存在。要用文件中的内容替换吗？</translation>
    </message>
    <message>
        <source>%1 holds bytes that are not UTF-8 text, so it is shown read-only (undecodable bytes as replacement characters).</source>
        <translation>%1 含有不是UTF-8文本的字节，因此只读显示（无法解码的字节显示为替换字符）。</translation>
    </message>
    <message>
        <source>Host %1</source>
        <translation>主机 %1</translation>
    </message>
    <message>
        <source>Host %1, command: %2</source>
        <translation>主机 %1，命令：%2</translation>
    </message>
    <message>
        <source>killAll stops every gateway of %1,Are you sure to execute?</source>
        <translation>“全部断开”将停止 %1 的所有网关，确定执行吗？</translation>
    </message>
    <message>
        <source>Do you delete this node and child nodes?</source>
        <translation>确定删除此节点及其子节点吗？</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a list of extension names, so it cannot be edited here.</source>
        <translation>%1 的内容为 %2，不是拨号方案名称列表，无法在此编辑。</translation>
    </message>
    <message>
        <source>it no longer exists</source>
        <translation>它已不存在</translation>
    </message>
    <message>
        <source>its record is not a JSON object</source>
        <translation>它的记录不是JSON对象</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>The host %1 could not be read (%2); no host is selected.</source>
        <translation>无法读取主机 %1（%2），未选择任何主机。</translation>
    </message>
    <message>
        <source>filename</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>filemtime</source>
        <translation>修改时间</translation>
    </message>
    <message>
        <source>filesize</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>please input dir name:</source>
        <translation>请输入目录名：</translation>
    </message>
    <message>
        <source>wave file(*.wav)</source>
        <translation>WAV文件 (*.wav)</translation>
    </message>
    <message>
        <source>Failed to format file!
</source>
        <translation>文件格式转换失败！
</translation>
    </message>
    <message>
        <source>rename</source>
        <translation>重命名</translation>
    </message>
    <message>
        <source>file name:</source>
        <translation>文件名：</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the folder %1 ?</source>
        <translation>确定删除目录 %1 吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the file %1 ?</source>
        <translation>确定删除文件 %1 吗？</translation>
    </message>
    <message>
        <source>data error!</source>
        <translation>数据错误！</translation>
    </message>
    <message>
        <source>read redis failed!</source>
        <translation>读取Redis失败！</translation>
    </message>
    <message>
        <source>read redis failed! cause:</source>
        <translation>读取Redis失败！原因：</translation>
    </message>
    <message>
        <source>json file(*.json)</source>
        <translation>JSON文件 (*.json)</translation>
    </message>
    <message>
        <source>An existing configuration will be replaced or deleted. Are you sure you want to continue?</source>
        <translation>现有配置将被替换或删除。确定继续吗？</translation>
    </message>
    <message>
        <source>load json file failed</source>
        <translation>加载JSON文件失败</translation>
    </message>
    <message>
        <source>Version mismatch</source>
        <translation>版本不匹配</translation>
    </message>
    <message>
        <source>text file(*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>paragraph:%1 succeed:%2</source>
        <translation>段落：%1 成功：%2</translation>
    </message>
    <message>
        <source>请先选择要导出的拨号方案</source>
        <translation>请先选择要导出的拨号方案</translation>
    </message>
    <message>
        <source>export cti_dialplan_extension failed</source>
        <translation>导出 cti_dialplan_extension 失败</translation>
    </message>
    <message>
        <source>Failed to write %1</source>
        <translation>写入 %1 失败</translation>
    </message>
    <message>
        <source>读取文件失败</source>
        <translation>读取文件失败</translation>
    </message>
    <message>
        <source>版本不匹配</source>
        <translation>版本不匹配</translation>
    </message>
    <message>
        <source>格式不正确</source>
        <translation>格式不正确</translation>
    </message>
    <message>
        <source>请选择要导入的名字：</source>
        <translation>请选择要导入的名字：</translation>
    </message>
    <message>
        <source>Failed to read redis cause:</source>
        <translation>读取Redis失败，原因：</translation>
    </message>
    <message>
        <source>Are you sure to delete %1 ?</source>
        <translation>确定删除 %1 吗？</translation>
    </message>
    <message>
        <source>Are you sure you want to delete %1?</source>
        <translation>确定删除 %1 吗？</translation>
    </message>
    <message>
        <source>wait exec result timeout</source>
        <translation>等待执行结果超时</translation>
    </message>
    <message>
        <source>redis error</source>
        <translation>Redis错误</translation>
    </message>
    <message>
        <source>regAll</source>
        <translation>全部注册</translation>
    </message>
    <message>
        <source>unregAll</source>
        <translation>全部注销</translation>
    </message>
    <message>
        <source>killAll</source>
        <translation>全部断开</translation>
    </message>
    <message>
        <source>rescan</source>
        <translation>重新扫描</translation>
    </message>
    <message>
        <source>restart</source>
        <translation>重启</translation>
    </message>
    <message>
        <source>Restart will hangup call,Are you sure to execute?</source>
        <translation>重启将挂断通话，确定执行吗？</translation>
    </message>
    <message>
        <source>reg</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>unreg</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>kill</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>does not exist</source>
        <translation>不存在</translation>
    </message>
    <message>
        <source>Replace with defaults</source>
        <translation>替换为默认值</translation>
    </message>
    <message>
        <source>internal</source>
        <translation>内部</translation>
    </message>
    <message>
        <source>external</source>
        <translation>外部</translation>
    </message>
    <message>
        <source>查找参数</source>
        <translation>查找参数</translation>
    </message>
    <message>
        <source>%1 no longer exists</source>
        <translation>%1 已不存在</translation>
    </message>
    <message>
        <source>Replace %1 with the template&apos;s defaults? What it holds now is lost.</source>
        <translation>要用模板的默认值替换 %1 吗？现有内容将会丢失。</translation>
    </message>
    <message>
        <source>JSON格式错误</source>
        <translation>JSON格式错误</translation>
    </message>
    <message>
        <source>不是有效的话术流程文件</source>
        <translation>不是有效的话术流程文件</translation>
    </message>
    <message>
        <source>flow name:</source>
        <translation>流程名称：</translation>
    </message>
    <message>
        <source>HGETALL cti_host fail</source>
        <translation>读取主机列表失败（HGETALL cti_host）</translation>
    </message>
    <message>
        <source>redisPublish failed</source>
        <translation>Redis发布失败</translation>
    </message>
    <message numerus="yes">
        <source>Stored %1 (%n bytes).</source>
        <translation>
            <numerusform>已保存 %1（%n 字节）。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n entries not stored: %1</source>
        <translation>
            <numerusform>%n 条未保存：%1</numerusform>
        </translation>
    </message>
    <message>
        <source>added %1</source>
        <translation>已添加 %1</translation>
    </message>
    <message>
        <source>uploaded %1</source>
        <translation>已上传 %1</translation>
    </message>
    <message>
        <source>deleted %1</source>
        <translation>已删除 %1</translation>
    </message>
    <message>
        <source>%1 was not deleted completely: %2</source>
        <translation>%1 未完全删除：%2</translation>
    </message>
    <message numerus="yes">
        <source>exported %n tables to %1</source>
        <translation>
            <numerusform>已导出 %n 张表到 %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n tables from %1</source>
        <translation>
            <numerusform>已从 %1 导入 %n 张表</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>imported %n entries from %1</source>
        <translation>
            <numerusform>已从 %1 导入 %n 条记录</numerusform>
        </translation>
    </message>
    <message>
        <source>exported %1 to %2</source>
        <translation>已导出 %1 到 %2</translation>
    </message>
    <message>
        <source>imported %1 from %2</source>
        <translation>已从 %2 导入 %1</translation>
    </message>
    <message>
        <source>%1 is not well-formed XML: line %2, column %3: %4

Submit it anyway?</source>
        <translation>%1 不是格式正确的XML：第 %2 行，第 %3 列：%4

仍然提交吗？</translation>
    </message>
    <message>
        <source>submitted %1</source>
        <translation>已提交 %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>notified config@%1 of %2</source>
        <translation>已通知 config@%1：%2</translation>
    </message>
    <message>
        <source>%1 - %2</source>
        <translation>%1 - %2</translation>
    </message>
    <message>
        <source>%1 on %2</source>
        <translation>%1 @ %2</translation>
    </message>
</context>
<context>
    <name>PlinkTunnel</name>
    <message>
        <source>the SSH password does not fit into a pipe</source>
        <translation>SSH密码太长，无法通过管道传递</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The credential store did not answer within %1 seconds.</source>
        <translation>凭据存储在 %1 秒内没有应答。</translation>
    </message>
    <message>
        <source>%1 does not exist (any more): nothing to show.</source>
        <translation>%1 不存在（或已被删除），没有可显示的内容。</translation>
    </message>
    <message>
        <source>%1 holds text that is not JSON (%2), so it cannot be edited here.</source>
        <translation>%1 的内容不是JSON（%2），无法在此编辑。</translation>
    </message>
    <message>
        <source>%1 holds JSON this program cannot read without changing it (a number beyond the double range or nesting deeper than 2048 levels), so it cannot be edited here.</source>
        <translation>%1 含有本程序无法原样读取的JSON（数值超出双精度范围或嵌套超过 2048 层），无法在此编辑。</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a JSON array, so it cannot be edited here.</source>
        <translation>%1 的内容为 %2，不是JSON数组，无法在此编辑。</translation>
    </message>
    <message>
        <source>%1 holds %2, which is not a JSON object, so it cannot be edited here.</source>
        <translation>%1 的内容为 %2，不是JSON对象，无法在此编辑。</translation>
    </message>
    <message>
        <source>%1 could not be read from redis.</source>
        <translation>无法从Redis读取 %1。</translation>
    </message>
    <message>
        <source>%1 could not be read from redis: %2</source>
        <translation>无法从Redis读取 %1：%2</translation>
    </message>
    <message>
        <source> and %1 more</source>
        <translation> 等另外 %1 个</translation>
    </message>
    <message>
        <source>%1: not in the file, deleted</source>
        <translation>%1：文件中没有，已删除</translation>
    </message>
    <message>
        <source>%1: not in the file, unchanged</source>
        <translation>%1：文件中没有，未改动</translation>
    </message>
    <message>
        <source>%1: not imported, the stored table is unchanged</source>
        <translation>%1：未导入，存储的表未改动</translation>
    </message>
    <message>
        <source>%1: cancelled, the stored table is unchanged</source>
        <translation>%1：已取消，存储的表未改动</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation>（%1）</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>no field</source>
        <translation>没有字段</translation>
    </message>
    <message>
        <source>Failed to write redis</source>
        <translation>写入Redis失败</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> 原因：</translation>
    </message>
    <message numerus="yes">
        <source>%1: replaced, %Ln fields</source>
        <translation>
            <numerusform>%1：已替换，%Ln 个字段</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 of %Ln fields written</source>
        <translation>
            <numerusform>%1：已写入 %2 / %Ln 个字段</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %Ln fields not written: %1</source>
        <translation>
            <numerusform>；%Ln 个字段未写入：%1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>; %Ln members skipped (not text or not Base64): %1</source>
        <translation>
            <numerusform>；跳过 %Ln 个成员（不是文本或不是Base64）：%1</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (this user may not run the server-side script every write of this program uses, EVALSHA/EVAL: nothing was written)</source>
        <translation>%1（该用户无权运行本程序每次写入所用的服务器端脚本 EVALSHA/EVAL：没有写入任何内容）</translation>
    </message>
    <message>
        <source>NOPERM this user may not change this field (HSET/HDEL refused; nothing was written): %1</source>
        <translation>NOPERM 该用户无权修改此字段（HSET/HDEL 被拒绝；没有写入任何内容）：%1</translation>
    </message>
</context>
<context>
    <name>QProgressDialog</name>
    <message>
        <source>Stopping…</source>
        <translation>正在停止…</translation>
    </message>
</context>
<context>
    <name>QcGroupPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
</context>
<context>
    <name>QueueDialerPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>测试</translation>
    </message>
</context>
<context>
    <name>ScheduleDialerPage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>测试</translation>
    </message>
</context>
<context>
    <name>SipProfilePage</name>
    <message>
        <source>添加</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>查找</translation>
    </message>
</context>
<context>
    <name>TemplatePage</name>
    <message>
        <source>add brother node</source>
        <translation>添加同级节点</translation>
    </message>
    <message>
        <source>＋</source>
        <translation>＋</translation>
    </message>
    <message>
        <source>add child node</source>
        <translation>添加子节点</translation>
    </message>
    <message>
        <source>+</source>
        <translation>＋</translation>
    </message>
    <message>
        <source>del current node</source>
        <translation>删除当前节点</translation>
    </message>
    <message>
        <source>－</source>
        <translation>－</translation>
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
        <translation>查找</translation>
    </message>
</context>
<context>
    <name>TestAutoDialDialog</name>
    <message>
        <source>TestAutoDialDialog</source>
        <translation>测试自动外呼</translation>
    </message>
    <message>
        <source>被叫号码：</source>
        <translation>被叫号码：</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>呼叫时间：</source>
        <translation>呼叫时间：</translation>
    </message>
    <message>
        <source>yyyy-MM-dd hh:mm:ss</source>
        <translation>yyyy-MM-dd hh:mm:ss</translation>
    </message>
    <message>
        <source>过期时间：</source>
        <translation>过期时间：</translation>
    </message>
    <message>
        <source>+</source>
        <translation>＋</translation>
    </message>
    <message>
        <source>-</source>
        <translation>－</translation>
    </message>
    <message>
        <source>变量名</source>
        <translation>变量名</translation>
    </message>
    <message>
        <source>变量值</source>
        <translation>变量值</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>text file (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>count:%1 succeed:%2</source>
        <translation>总数：%1 成功：%2</translation>
    </message>
    <message>
        <source> cause:</source>
        <translation> 原因：</translation>
    </message>
</context>
</TS>
